// road_render <document> <zoom>: renders every page of a document with
// Save_File (the full rendering) at the zoom into a JPEG file in the
// temporary folder and prints the pages and the seconds of the rendering
// (the opening of the document included).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kvx.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: road_render <document> <zoom>\n");
    return 2;
  }
  const int zoom = std::atoi(argv[2]);
  const char* tmp = std::getenv("TMPDIR");
  const std::string jpeg = std::string(tmp && *tmp ? tmp : "/tmp") + "/road-render-" +
                           std::to_string(::getpid()) + ".jpg";
  const auto begin = std::chrono::steady_clock::now();
  const int pages = Open_KVX(0, argv[1], 0);
  if (pages <= 0) {
    std::fprintf(stderr, "road_render: cannot open %s\n", argv[1]);
    return 1;
  }
  for (int i = 0; i < pages; ++i) Save_File(0, jpeg.c_str(), i, zoom, 0, 0);
  Close_KVX(0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::remove(jpeg.c_str());
  std::printf("pages %d seconds %.4f\n", pages, seconds);
  return 0;
}
