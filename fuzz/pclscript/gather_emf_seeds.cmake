# Gathers the seed corpus of the metafile printing fuzzer: its own pages in
# emf_print_seeds/ (edge cases, such as a page without text that runs before
# the first page with text) and the sample documents' metafiles.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(GLOB _seeds ${SEEDS}/*)
file(GLOB _samples ${SAMPLES}/*.emf)
foreach(_f ${_seeds} ${_samples})
  file(COPY ${_f} DESTINATION ${OUT})
endforeach()
