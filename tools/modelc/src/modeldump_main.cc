// modeldump: prints a driver data file as a model description (JSON).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "codec.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: modeldump data-file [description.json]\n");
    return 2;
  }
  std::ifstream f(argv[1], std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "modeldump: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::string text;
  try {
    text = modelc::Pretty(modelc::Dump(data.data(), data.size()));
  } catch (const modelc::Error& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  if (argc == 3) {
    std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
    o << text;
    if (!o) {
      std::fprintf(stderr, "modeldump: cannot write %s\n", argv[2]);
      return 1;
    }
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  return 0;
}
