# Gathers the seed corpus of the model information fuzzer: the hand-made
# images in seeds/ and the driver data files of the sample models.
file(MAKE_DIRECTORY ${OUT})
file(GLOB _seeds ${SEEDS}/*)
file(GLOB _models ${DRIVER}/*.DAT ${DRIVER}/*.dat ${DRIVER}/*.SPC ${DRIVER}/*.spc)
foreach(_f ${_seeds} ${_models})
  file(COPY ${_f} DESTINATION ${OUT})
endforeach()
