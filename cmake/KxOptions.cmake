option(KX_WERROR "Treat warnings as errors" OFF)
option(KX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KX_TSAN "Build with ThreadSanitizer" OFF)
option(KX_BUILD_TESTS "Build the unit tests" ON)
option(KX_BUILD_BENCH "Build the benchmarks" ON)
option(KX_FUZZ "Build the libFuzzer targets (clang only)" OFF)

add_compile_options(-Wall -Wextra)
if(KX_WERROR)
  add_compile_options(-Werror)
endif()
if(KX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(KX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(KX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Folder where the GenICam corpus lies (read at test time, never copied).
set(KX_CORPUS_DIR "${CMAKE_SOURCE_DIR}/../shared/genicam-corpus" CACHE PATH
  "Folder of real GenICam descriptions for the corpus tests")
