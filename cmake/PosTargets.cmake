# Helpers that turn a folder of sources into a library, test binaries or benchmarks,
# so that a new source file needs no CMake edit.

# pos_unity_batches(<target> <sources-var>)
# With POS_UNITY, the C++ sources of a library are compiled in batches of POS_UNITY_BATCH files:
# one generated file per batch includes them by their path below the project root, so the
# heavy headers they share are read once per batch. The generated files hold no absolute
# path, so a clone in another folder still hits the compiler cache. Files of one library
# therefore share a translation unit: their file-local helpers and constants need names that
# are unique within the library (the compiler reports a clash).
# With RENAME_ENTRY <names>, the sources are fuzz targets: each one's entry point is renamed
# posFuzzEntry_<its name> around its include (see pos_fuzz_replay_executable).
function(pos_unity_batches target sources_var)
  cmake_parse_arguments(ARG "" "" "RENAME_ENTRY" ${ARGN})
  set(cxx "")
  set(rest "")
  foreach(source IN LISTS ${sources_var})
    if(source MATCHES "\\.cpp$")
      list(APPEND cxx ${source})
    else()
      list(APPEND rest ${source})
    endif()
  endforeach()
  list(LENGTH cxx count)
  if(count LESS 2)
    return()
  endif()
  set(batches "")
  set(content "")
  set(in_batch 0)
  set(batch 0)
  set(index 0)
  foreach(source IN LISTS cxx)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    if(ARG_RENAME_ENTRY)
      list(GET ARG_RENAME_ENTRY ${index} name)
      string(APPEND content "#define LLVMFuzzerTestOneInput posFuzzEntry_${name}\n"
                            "#include \"${relative}\"\n#undef LLVMFuzzerTestOneInput\n")
    else()
      string(APPEND content "#include \"${relative}\"\n")
    endif()
    math(EXPR index "${index} + 1")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL POS_UNITY_BATCH)
      set(batch_file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${batch}.cpp)
      file(CONFIGURE OUTPUT ${batch_file} CONTENT "${content}" @ONLY)
      list(APPEND batches ${batch_file})
      set(content "")
      set(in_batch 0)
      math(EXPR batch "${batch} + 1")
    endif()
  endforeach()
  if(in_batch GREATER 0)
    set(batch_file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${batch}.cpp)
    file(CONFIGURE OUTPUT ${batch_file} CONTENT "${content}" @ONLY)
    list(APPEND batches ${batch_file})
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC takes an included .cpp for a header and warns when its types use the file's
    # anonymous namespace, which is right for a source file.
    set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
  set(${sources_var} ${batches} ${rest} PARENT_SCOPE)
endfunction()

# pos_library(NAME <target> DIRS <dir>... [EXCLUDE <dir>...] [LIBS <lib>...] [PRIVATE_LIBS <lib>...])
# A static library of every .cpp/.c below the given folders (relative to the caller's folder),
# leaving out those below the EXCLUDE folders (another library's). LIBS are linked PUBLIC;
# PRIVATE_LIBS are vendor libraries this layer uses without exposing them in its headers.
function(pos_library)
  cmake_parse_arguments(ARG "" "NAME" "DIRS;EXCLUDE;LIBS;PRIVATE_LIBS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  foreach(dir IN LISTS ARG_EXCLUDE)
    file(GLOB_RECURSE excluded CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    if(excluded)
      list(REMOVE_ITEM sources ${excluded})
    endif()
  endforeach()
  list(SORT sources)
  if(NOT sources)
    # A library whose sources are not written yet still links.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_empty.cpp)
    file(WRITE ${stub} "namespace { [[maybe_unused]] int emptyLibraryAnchor = 0; }\n")
    set(sources ${stub})
  endif()
  if(POS_UNITY)
    pos_unity_batches(${ARG_NAME} sources)
  endif()
  add_library(${ARG_NAME} STATIC ${sources})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBS} Threads::Threads)
  if(ARG_PRIVATE_LIBS)
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_PRIVATE_LIBS})
  endif()
endfunction()

set_property(GLOBAL PROPERTY POS_THREAD_TESTS "")
set_property(GLOBAL PROPERTY POS_FUZZ_TARGETS "")
# libFuzzer's own cap (4,096 bytes unless the corpus holds longer files) would keep every
# target below the depths and sizes where readers' limits lie; a target takes inputs up to
# this length unless it names its own.
set(POS_FUZZ_MAX_LEN 1048576)

# Pictures drawn at build time by a small program over the platform graphics layer into
# ${PROJECT_BINARY_DIR}/resources, where the Bundle finds them. The program is given that folder
# and writes every picture named under PICTURES (without ".png"); TARGET builds them all.
function(pos_picture_set)
  cmake_parse_arguments(arg "" "TARGET;GENERATOR;SOURCE;COMMENT" "PICTURES" ${ARGN})
  add_executable(${arg_GENERATOR} ${arg_SOURCE})
  target_link_libraries(${arg_GENERATOR} PRIVATE platform_graphics)
  set(picture_dir ${PROJECT_BINARY_DIR}/resources)
  set(outputs "")
  foreach(name IN LISTS arg_PICTURES)
    list(APPEND outputs ${picture_dir}/${name}.png)
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${picture_dir}
    COMMAND ${arg_GENERATOR} ${picture_dir}
    DEPENDS ${arg_GENERATOR}
    COMMENT "${arg_COMMENT}"
    VERBATIM)
  add_custom_target(${arg_TARGET} ALL DEPENDS ${outputs})
endfunction()

# Tests read the generated resources (certificates, keys): building any one test target
# builds them first. `resource_targets` is set by the top-level list before tests/ is added.
function(pos_needs_resources target)
  if(resource_targets)
    add_dependencies(${target} ${resource_targets})
  endif()
endfunction()

# pos_test_suites(<file> <out-var>)
# The GoogleTest filter that selects exactly the suites a test file defines: its plain and
# fixture suites, and the instances of its parameterised and typed ones.
function(pos_test_suites test_source out_var)
  file(READ ${test_source} text)
  string(REGEX MATCHALL "(^|[^A-Za-z0-9_])(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P|TYPED_TEST_SUITE)\\([ \t\r\n]*[A-Za-z0-9_]+"
         found "${text}")
  set(suites "")
  foreach(match IN LISTS found)
    string(REGEX REPLACE ".*\\([ \t\r\n]*" "" suite "${match}")
    list(APPEND suites ${suite})
  endforeach()
  list(REMOVE_DUPLICATES suites)
  if(NOT suites)
    message(FATAL_ERROR "${test_source}: no test suite found")
  endif()
  set(patterns "")
  foreach(suite IN LISTS suites)
    list(APPEND patterns "${suite}.*" "*/${suite}.*" "${suite}/*")
  endforeach()
  list(JOIN patterns ":" filter)
  set(${out_var} "${filter}" PARENT_SCOPE)
  set(${out_var}_suites "${suites}" PARENT_SCOPE)
endfunction()

# pos_add_file_test(<name> <binary> <filter> <labels> <environment>)
# One CTest test of a test file: the file's suites in a process of their own, with a test home
# and an output folder of their own; `environment` adds variables (a shard's).
function(pos_add_file_test name binary filter labels environment)
  add_test(NAME ${name} COMMAND ${binary} --gtest_filter=${filter})
  set(variables "MORVANTA_HOME=${CMAKE_BINARY_DIR}/test-home/${name}"
                "POS_TEST_OUTPUT_DIR=${CMAKE_BINARY_DIR}/test-output/${name}" ${environment})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300 ENVIRONMENT "${variables}")
endfunction()

# pos_test_folder(LABEL <label> [LIBS <lib>...])
# The *Test.cpp files of the caller's folder are linked into one test binary <folder>_tests
# (one link instead of one per file keeps the sanitizer build small and quick), and each file
# is registered with CTest on its own, as <folder>_<file>, running only its own suites in a
# process of its own, labelled <label>. A file that holds the line "// test-labels: threads"
# also gets the label "threads"; the ThreadSanitizer build links only those files, and the
# target `threads_tests` builds them. A heavy file that holds the line "// test-shards: <N>"
# is registered as N tests instead, <folder>_<file>_shard<i>of<N>, each running every N-th of
# the file's tests through GoogleTest's sharding (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX), so
# that CTest runs them side by side and none nears its time limit; the file fails when any
# shard fails, and a shard that gets no test passes. Choose N so that each shard takes well
# under a minute alone in the sanitizer build; a loop over a table inside one test cannot be
# spread, so make such a table a parameterised test first. Sources in support/ are shared by
# the folder's tests.
# Fuzz targets in fuzz/*Fuzz.cpp (defining LLVMFuzzerTestOneInput) are built for libFuzzer
# with POS_FUZZ, one executable each, and otherwise all linked into one replay executable of
# the folder, <folder>_fuzz_replay (see pos_fuzz_replay_executable), whose tests keep the
# targets' names, <folder>_<name>, and run as tests. A target's
# longest input is POS_FUZZ_MAX_LEN unless its source holds "// fuzz-max-len: <bytes>" (for
# a reader that takes less, or more). The replay test runs the corpus and the driver's
# pseudo-random inputs, fewer where the source holds "// fuzz-replay-inputs: <count>" (for a
# target whose every input costs milliseconds under the sanitizers). The corpus's deep and huge seeds lie in its
# subfolder large/, which that test passes over: a test of their own, <folder>_<name less
# "Fuzz">LargeSeedsFuzz, replays them.
function(pos_test_folder)
  cmake_parse_arguments(ARG "" "LABEL" "LIBS" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")

  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  set(support_lib "")
  if(support)
    set(support_lib ${prefix}_test_support)
    add_library(${support_lib} STATIC ${support})
    target_link_libraries(${support_lib} PUBLIC ${ARG_LIBS} GTest::gtest Threads::Threads)
    target_compile_options(${support_lib} PRIVATE ${POS_TEST_COMPILE_OPTIONS})
  endif()

  set(home_root ${CMAKE_BINARY_DIR}/test-home)
  set(binary ${prefix}_tests)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  set(linked "")
  set(folder_suites "")
  set(has_threads FALSE)
  foreach(test_source IN LISTS tests)
    # The suites, labels and shards are read from the file here: an edit to it configures
    # again, or a suite added since would be built but never run.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${test_source})
    file(STRINGS ${test_source} marker REGEX "^// test-labels:.*threads")
    if(POS_TSAN AND NOT marker)
      continue()
    endif()
    list(APPEND linked ${test_source})
    get_filename_component(name ${test_source} NAME_WE)
    set(test_name ${prefix}_${name})
    pos_test_suites(${test_source} filter)
    # The files share a binary, so a suite name must belong to one file only.
    foreach(suite IN LISTS filter_suites)
      if(suite IN_LIST folder_suites)
        message(FATAL_ERROR "${test_source}: test suite ${suite} is also defined by another file of the folder")
      endif()
    endforeach()
    list(APPEND folder_suites ${filter_suites})
    set(labels ${ARG_LABEL})
    if(marker)
      list(APPEND labels threads)
      set(has_threads TRUE)
    endif()
    file(STRINGS ${test_source} shards_line REGEX "^// test-shards: *[0-9]+ *$")
    set(shards 1)
    if(shards_line)
      string(REGEX REPLACE "^// test-shards: *([0-9]+) *$" "\\1" shards "${shards_line}")
    endif()
    if(shards LESS 2)
      pos_add_file_test(${test_name} ${binary} "${filter}" "${labels}" "")
    else()
      math(EXPR last_shard "${shards} - 1")
      foreach(index RANGE ${last_shard})
        math(EXPR number "${index} + 1")
        pos_add_file_test(${test_name}_shard${number}of${shards} ${binary} "${filter}" "${labels}"
                          "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
      endforeach()
    endif()
  endforeach()
  if(linked)
    if(POS_UNITY)
      # The test files of a folder compile in batches too: GoogleTest, GoogleMock and the
      # standard headers they share are then read once per batch instead of once per file.
      pos_unity_batches(${binary} linked)
    endif()
    add_executable(${binary} ${linked})
    target_link_libraries(${binary} PRIVATE ${support_lib} ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_options(${binary} PRIVATE ${POS_TEST_COMPILE_OPTIONS})
    pos_needs_resources(${binary})
    if(has_threads)
      set_property(GLOBAL APPEND PROPERTY POS_THREAD_TESTS ${binary})
    endif()
  endif()

  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*Fuzz.cpp)
  set(replay_sources "")
  set(replay_names "")
  foreach(fuzz_source IN LISTS fuzzers)
    get_filename_component(name ${fuzz_source} NAME_WE)
    set(target ${prefix}_${name})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${fuzz_source})
    file(STRINGS ${fuzz_source} max_len_line REGEX "^// fuzz-max-len: *[0-9]+ *$")
    set(max_len ${POS_FUZZ_MAX_LEN})
    if(max_len_line)
      string(REGEX REPLACE "^// fuzz-max-len: *([0-9]+) *$" "\\1" max_len "${max_len_line}")
    endif()
    if(POS_FUZZ)
      # The objects already carry the fuzzer's coverage (top-level list); this links its driver.
      add_executable(${target} ${fuzz_source})
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${target} PRIVATE ${support_lib} ${ARG_LIBS})
      pos_needs_resources(${target})
      set_target_properties(${target} PROPERTIES POS_FUZZ_CORPUS ${corpus} POS_FUZZ_MAX_LEN ${max_len})
      set_property(GLOBAL APPEND PROPERTY POS_FUZZ_TARGETS ${target})
    else()
      list(APPEND replay_sources ${fuzz_source})
      list(APPEND replay_names ${name})
      file(STRINGS ${fuzz_source} inputs_line REGEX "^// fuzz-replay-inputs: *[0-9]+ *$")
      set(random_inputs "")
      if(inputs_line)
        string(REGEX REPLACE "^// fuzz-replay-inputs: *([0-9]+) *$" "--random;\\1" random_inputs "${inputs_line}")
      endif()
      add_test(NAME ${target} COMMAND ${prefix}_fuzz_replay --target ${name} ${random_inputs} ${corpus})
      set(replays ${target})
      if(IS_DIRECTORY ${corpus}/large)
        # Named to end in "Fuzz" like the other replays, which the optimised build leaves out.
        string(REGEX REPLACE "Fuzz$" "" stem "${name}")
        set(large_test ${prefix}_${stem}LargeSeedsFuzz)
        add_test(NAME ${large_test} COMMAND ${prefix}_fuzz_replay --target ${name} --random 0 ${corpus}/large)
        list(APPEND replays ${large_test})
      endif()
      foreach(replay IN LISTS replays)
        set_tests_properties(${replay} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT 300
          ENVIRONMENT "MORVANTA_HOME=${home_root}/${replay}")
      endforeach()
    endif()
  endforeach()
  if(replay_sources)
    pos_fuzz_replay_executable(${prefix}_fuzz_replay "${replay_sources}" "${replay_names}"
                               "${support_lib};${ARG_LIBS}")
  endif()
endfunction()

# pos_fuzz_replay_executable(<target> <sources> <names> <libs>)
# One replay executable for a folder's fuzz targets: each target's entry point is renamed
# posFuzzEntry_<name> where it is compiled, a generated table names them, and the replay
# driver runs the one given with --target. A folder's targets are then compiled in batches and
# linked once, instead of once each (most of their cost under the sanitizers); their
# file-local names must therefore be unique within the folder, like a library's.
function(pos_fuzz_replay_executable target sources names libs)
  if(NOT TARGET fuzz_replay_main)
    # The replay driver is compiled once and its main linked into every replay executable.
    add_library(fuzz_replay_main STATIC ${PROJECT_SOURCE_DIR}/tests/FuzzReplayMain.cpp)
    target_link_libraries(fuzz_replay_main PRIVATE platform_foundation)
  endif()
  set(declarations "")
  set(rows "")
  foreach(name IN LISTS names)
    string(APPEND declarations "extern \"C\" int posFuzzEntry_${name}(const uint8_t* data, size_t size);\n")
    string(APPEND rows "    {\"${name}\", posFuzzEntry_${name}},\n")
  endforeach()
  set(table ${CMAKE_CURRENT_BINARY_DIR}/fuzz/${target}_targets.cpp)
  file(CONFIGURE OUTPUT ${table} CONTENT "#include \"tests/FuzzReplayTargets.h\"\n\n${declarations}
const FuzzReplayTarget kFuzzReplayTargets[] = {\n${rows}};
const size_t kFuzzReplayTargetCount = sizeof kFuzzReplayTargets / sizeof kFuzzReplayTargets[0];\n" @ONLY)
  set(objects ${sources})
  foreach(source name IN ZIP_LISTS sources names)
    # Used where the source compiles alone (one target, or batches turned off).
    set_source_files_properties(${source} PROPERTIES
      COMPILE_DEFINITIONS LLVMFuzzerTestOneInput=posFuzzEntry_${name})
  endforeach()
  if(POS_UNITY)
    pos_unity_batches(${target} objects RENAME_ENTRY ${names})
  endif()
  add_executable(${target} ${objects} ${table})
  target_link_libraries(${target} PRIVATE ${libs} fuzz_replay_main)
  pos_needs_resources(${target})
endfunction()

# pos_bench_folder([LIBS <lib>...])
# Every .cpp in the caller's folder becomes a benchmark executable bench_<folder>_<name>.
function(pos_bench_folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/bench ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(bench_source IN LISTS benches)
    get_filename_component(name ${bench_source} NAME_WE)
    set(target bench_${prefix}_${name})
    add_executable(${target} ${bench_source})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} Threads::Threads)
    if(TARGET benchmark::benchmark)
      target_link_libraries(${target} PRIVATE benchmark::benchmark)
    endif()
  endforeach()
endfunction()
