# The PPM codec of compressed blob blocks, a library of its own so that it can be optimised even
# in Debug builds.
find_package(ZLIB REQUIRED)
estampo_library(estampo_ppm
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ppm_codec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ppm_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/range_coder.cpp
  DEPS ZLIB::ZLIB)
# The model's inner loops run per byte and per context; unoptimised they make multi-megabyte
# blobs take minutes under the sanitizers. Optimising keeps the checks and the debug info.
target_compile_options(estampo_ppm PRIVATE $<$<CONFIG:Debug>:-O2>)
