# Small helpers that keep each folder's CMakeLists.txt to its dependencies.

# Qt Test gives every target that links it the absolute build and source folders as compile definitions,
# for QFINDTESTDATA, which the tests do not use (they find the tree through support/SourceTree.h). Such a
# path in every test's compile command would keep the compiler cache of one checkout from serving another.
if(TARGET Qt6::Test)
    get_target_property(orvane_qt_test_definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
    list(FILTER orvane_qt_test_definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
    set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${orvane_qt_test_definitions}")
endif()

# orvane_add_library(<target> [LIBS <libs>...] [SOURCES <extra>...])
# One library per subsystem folder (static, or shared with ORVANE_SHARED_LIBS): every .cpp/.h/.ui/.qrc of the folder
# (and its nested folders that are not targets of their own) is part of it.
function(orvane_add_library target)
    cmake_parse_arguments(ARG "" "" "LIBS;SOURCES;EXCLUDE_DIRS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.ui")
    foreach(dir IN LISTS ARG_EXCLUDE_DIRS)
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
    endforeach()
    add_library(${target} ${ORVANE_LIBRARY_TYPE} ${sources} ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    orvane_register_layer(${target})
    _orvane_unity(${target} "${PROJECT_SOURCE_DIR}/src")
endfunction()

# With ORVANE_UNITY_FILES=<n> (scripts/test sets it), the .cpp files of a target are compiled in
# batches of up to n: most of an instrumented compile is spent on the same Qt headers and the inline
# code they bring, once per file. CMake's own unity build would do this too, but its batch files name
# each source by absolute path, so a compiler cache filled by one checkout would miss in every other;
# these name them relative to `base` (an include folder of the target), so they are the same text in
# every clone.
#
# Files of a batch share one translation unit, so two files that define the same name at file scope
# (helpers in unnamed namespaces, mostly) must not meet in one. Each file's names are read from its
# declarations at the start of a line (the formatting puts every file-scope declaration there), and a
# file goes to the first batch that has room and none of its names. A file-scope using-directive
# reaches every file after it in a batch, so files meet only with files that have the same ones; a
# file that defines or removes a macro is compiled alone.
set(ORVANE_UNITY_FILES 0 CACHE STRING "Compile a target's .cpp files in batches of up to this many (0: each alone)")
function(_orvane_unity target base)
    if(NOT ORVANE_UNITY_FILES GREATER 1)
        return()
    endif()
    get_target_property(listed ${target} SOURCES)
    set(files "")
    foreach(file IN LISTS listed)
        if(NOT file MATCHES "\\.cpp$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
        cmake_path(IS_PREFIX base "${file}" NORMALIZE inside)
        if(inside)
            list(APPEND files "${file}")
        endif()
    endforeach()
    list(SORT files)
    list(LENGTH files count)
    if(count LESS 2)
        return()
    endif()
    set(batches 0)
    foreach(file IN LISTS files)
        # A file with settings of its own (a definition, say) keeps them by compiling alone.
        set(own "")
        foreach(property IN ITEMS COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES)
            get_source_file_property(value "${file}" ${property})
            if(value)
                set(own ON)
            endif()
        endforeach()
        if(own)
            continue()
        endif()
        _orvane_file_scope_names("${file}" names context)
        if(names STREQUAL "ALONE")
            continue()
        endif()
        set(chosen "")
        if(batches GREATER 0)
            foreach(batch RANGE 1 ${batches})
                list(LENGTH batch_files_${batch} size)
                if(NOT size LESS ORVANE_UNITY_FILES OR NOT batch_context_${batch} STREQUAL context)
                    continue()
                endif()
                set(clash OFF)
                foreach(name IN LISTS names)
                    if(name IN_LIST batch_names_${batch})
                        set(clash ON)
                        break()
                    endif()
                endforeach()
                if(NOT clash)
                    set(chosen ${batch})
                    break()
                endif()
            endforeach()
        endif()
        if(chosen STREQUAL "")
            math(EXPR batches "${batches} + 1")
            set(chosen ${batches})
            set(batch_files_${chosen} "")
            set(batch_names_${chosen} "")
            set(batch_context_${chosen} "${context}")
        endif()
        list(APPEND batch_files_${chosen} "${file}")
        list(APPEND batch_names_${chosen} ${names})
    endforeach()
    if(batches EQUAL 0)
        return()
    endif()
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity")
    file(GLOB stale "${dir}/unity_*.cpp")
    foreach(batch RANGE 1 ${batches})
        list(LENGTH batch_files_${batch} size)
        if(size LESS 2)
            continue()
        endif()
        list(REMOVE_ITEM stale "${dir}/unity_${batch}.cpp")
        set(text "// Generated by the build: these sources compiled as one translation unit.\n")
        foreach(file IN LISTS batch_files_${batch})
            cmake_path(RELATIVE_PATH file BASE_DIRECTORY "${base}" OUTPUT_VARIABLE relative)
            string(APPEND text "#include \"${relative}\"\n")
        endforeach()
        file(CONFIGURE OUTPUT "${dir}/unity_${batch}.cpp" CONTENT "${text}" @ONLY)
        set_source_files_properties(${batch_files_${batch}} PROPERTIES HEADER_FILE_ONLY ON)
        # GCC says nothing of a type that uses an unnamed namespace when the type is in the main file,
        # as it is when each file compiles alone; in a batch every source is an included file.
        set_source_files_properties("${dir}/unity_${batch}.cpp" PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
        target_sources(${target} PRIVATE "${dir}/unity_${batch}.cpp")
    endforeach()
    if(stale)
        file(REMOVE ${stale})
    endif()
endfunction()

# The names a .cpp file declares at file scope (read from lines that start with a declaration), or
# ALONE for a file that must not share a translation unit; `context_out` gets its file-scope
# using-directives (internal).
function(_orvane_file_scope_names file out context_out)
    file(STRINGS "${file}" lines REGEX "^[A-Za-z_\\[]")
    set(names "")
    set(context "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^(\\[\\[[^]]*\\]\\] *)+" "" line "${line}")
        if(line MATCHES "^using namespace ([A-Za-z0-9_:]+) *;")
            list(APPEND context "${CMAKE_MATCH_1}")
            continue()
        endif()
        if(line MATCHES "^using namespace ")
            set(${out} ALONE PARENT_SCOPE)
            return()
        endif()
        # A using-declaration brings a name in as if declared here.
        if(line MATCHES "^using ([A-Za-z0-9_]*::)+([A-Za-z_][A-Za-z0-9_]*) *;")
            list(APPEND names "${CMAKE_MATCH_2}")
            continue()
        endif()
        # Qt's metatype declaration specialises a template for the type: one per translation unit. The
        # type is compared as written, with the file's aliases replaced and without our namespace.
        if(line MATCHES "^(Q_DECLARE_METATYPE|Q_DECLARE_TYPEINFO) *\\(([^,]*)(,.*)?\\)")
            set(macro "${CMAKE_MATCH_1}")
            string(STRIP "${CMAKE_MATCH_2}" type)
            if(DEFINED alias_${type})
                set(type "${alias_${type}}")
            endif()
            string(REGEX REPLACE "[ ]|orvane::" "" type "${type}")
            string(REGEX REPLACE "(std::)?int32_t" "int" type "${type}")
            string(REGEX REPLACE "(std::)?uint32_t" "unsignedint" type "${type}")
            string(REGEX REPLACE "(std::)?uint8_t" "unsignedchar" type "${type}")
            string(REGEX REPLACE "(std::)?(uint64_t|size_t)" "unsignedlong" type "${type}")
            list(APPEND names "${macro}:${type}")
            continue()
        endif()
        if(line MATCHES "^(namespace|extern \"C\"|template|public|private|protected|return|else)( |:|$)")
            continue()
        endif()
        if(line MATCHES "^(.*[ >*&])?(struct|class|enum|enum class|enum struct|union) ([A-Za-z_][A-Za-z0-9_]*)")
            list(APPEND names "${CMAKE_MATCH_3}")
            continue()
        endif()
        if(line MATCHES "^using ([A-Za-z_][A-Za-z0-9_]*) *= *([^;]*);?")
            list(APPEND names "${CMAKE_MATCH_1}")
            set(alias_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
            continue()
        endif()
        # The first name followed by ( { = ; or [ that is not a member (Class::name) or a macro call.
        if(line MATCHES "^([^(={;\\[]*[^A-Za-z0-9_:.])?([A-Za-z_][A-Za-z0-9_]*) *[({=;\\[]")
            set(name "${CMAKE_MATCH_2}")
            if(NOT name MATCHES "^(Q_[A-Z_]*|ORVANE_[A-Z_]*|static_assert|operator|alignas|noreturn|nodiscard|maybe_unused)$")
                list(APPEND names "${name}")
            endif()
        endif()
    endforeach()
    file(STRINGS "${file}" defines REGEX "^#[ \t]*(define|undef)")
    if(defines)
        set(${out} ALONE PARENT_SCOPE)
        return()
    endif()
    list(REMOVE_DUPLICATES names)
    list(SORT context)
    list(REMOVE_DUPLICATES context)
    set(${out} "${names}" PARENT_SCOPE)
    set(${context_out} "${context}" PARENT_SCOPE)
endfunction()

# orvane_register_layer(<target>)
# Records a library of the calling folder as the next layer. Every orvane_* library it links must
# already be defined, so the order of src/CMakeLists.txt is the layer order.
function(orvane_register_layer target)
    get_target_property(links ${target} LINK_LIBRARIES)
    foreach(lib IN LISTS links)
        if(lib MATCHES "^orvane_" AND NOT TARGET ${lib})
            message(FATAL_ERROR "${target} links ${lib}, which is not defined before it. A library may link only "
                                "libraries of folders listed before its own in src/CMakeLists.txt (lowest layer first).")
        endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY ORVANE_LIBRARIES ${target})
    set_property(GLOBAL PROPERTY ORVANE_DIR_${target} "${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

# orvane_check_layers(<output file>)
# Called once all libraries are defined: refuses an orvane_* link to a library of a later layer
# (also one added with a plain target_link_libraries after orvane_add_library), and writes each
# library's folder and link closure for the include-direction test.
function(orvane_check_layers output)
    get_property(libraries GLOBAL PROPERTY ORVANE_LIBRARIES)
    set(text "set(ORVANE_SRC \"${PROJECT_SOURCE_DIR}/src\")\nset(ORVANE_LIBRARIES \"${libraries}\")\n")
    foreach(target IN LISTS libraries)
        list(FIND libraries ${target} level)
        get_target_property(links ${target} LINK_LIBRARIES)
        set(direct "")
        foreach(lib IN LISTS links)
            if(lib MATCHES "^orvane_")
                list(FIND libraries ${lib} linked)
                if(linked EQUAL -1 OR NOT linked LESS level)
                    message(FATAL_ERROR "${target} links ${lib}, which is not a layer below it in src/CMakeLists.txt.")
                endif()
                list(APPEND direct ${lib})
            endif()
        endforeach()
        # Lower layers are complete already, so one pass in layer order gives every closure.
        set(closure ${direct})
        foreach(lib IN LISTS direct)
            list(APPEND closure ${closure_${lib}})
        endforeach()
        list(REMOVE_DUPLICATES closure)
        set(closure_${target} ${closure})
        get_property(dir GLOBAL PROPERTY ORVANE_DIR_${target})
        string(APPEND text "set(ORVANE_DIR_${target} \"${dir}\")\nset(ORVANE_CLOSURE_${target} \"${closure}\")\n")
    endforeach()
    file(CONFIGURE OUTPUT "${output}" CONTENT "${text}" @ONLY)

    # The include check runs as a build step that every library waits for, so an include that
    # reaches above its library stops the build, not only the test run. It runs again when a
    # source, the layer order or the check itself changes.
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/*.h" "${PROJECT_SOURCE_DIR}/src/*.cpp")
    set(script "${PROJECT_SOURCE_DIR}/cmake/CheckIncludeDirection.cmake")
    set(stamp "${PROJECT_BINARY_DIR}/orvane_include_direction.stamp")
    add_custom_command(OUTPUT "${stamp}"
        COMMAND "${CMAKE_COMMAND}" "-DLAYERS=${output}" -P "${script}"
        COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
        DEPENDS ${sources} "${script}" "${output}"
        COMMENT "Checking that every include stays within its library's links"
        VERBATIM)
    add_custom_target(orvane_include_direction DEPENDS "${stamp}")
    foreach(target IN LISTS libraries)
        add_dependencies(${target} orvane_include_direction)
    endforeach()
endfunction()

# orvane_add_tests(LIBS <libs>... [LABELS <labels>...] [ALONE <tst_name>...] [WAITING <tst_name>...])
# Every tst_*.cpp of the calling folder is one CTest test `<folder>_<tst_name>`, and all of them are
# built into one executable `<folder>_tests` (one moc step and one link for the folder instead of one per
# file). Each file registers its class (support/TestMain.h, included into every test source); the test
# runs `<folder>_tests <folder>_<tst_name>`, which starts only that class with its own application.
# For each test a target and a launcher script bin/<folder>_<tst_name> of that name build and run it alone.
# ALONE names files that change the whole process (a replaced global operator new, say): each becomes an
# executable `<folder>_<tst_name>` of its own. Sets ORVANE_TESTS_TARGET in the caller to the folder's
# executable, for folder-specific settings. Settings of one file (a definition, say) are made before
# the call: such a file then compiles alone instead of in a batch with others.
# Slots: scripts/test gives CTest two slots per core and a test takes two, so the tests that keep a core
# busy run one per core (more would only slow each other down: the sanitizers' allocator and the
# software OpenGL driver then spend more processor time on the same work). WAITING names tests that
# spend most of their time waiting (on a peer, a loopback service, a timer of the product): they take
# one slot, so they wait beside the others instead of holding a core idle.
function(orvane_add_tests)
    cmake_parse_arguments(ARG "" "" "LIBS;LABELS;ALONE;WAITING" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
    string(REPLACE "/" "_" folder "${folder}")
    set(shared "${folder}_tests")
    set(ORVANE_TESTS_TARGET ${shared} PARENT_SCOPE)
    set(grouped "")
    foreach(file IN LISTS tests)
        get_filename_component(name "${file}" NAME_WE)
        set(test "${folder}_${name}")
        if(NOT ORVANE_BUILD_TESTS AND NOT test IN_LIST ORVANE_ONLY_TESTS)
            # Not built here; the name stays known to the folder's own settings of its tests.
            add_test(NAME ${test} COMMAND "${CMAKE_COMMAND}" -E true)
            set_tests_properties(${test} PROPERTIES DISABLED TRUE)
            continue()
        endif()
        if(name IN_LIST ARG_ALONE)
            _orvane_test_executable(${test} "${file}")
            set(exe ${test})
        else()
            list(APPEND grouped "${file}")
            set(exe ${shared})
            add_custom_target(${test} DEPENDS ${shared})
            file(GENERATE OUTPUT "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${test}"
                CONTENT "#!/bin/sh\nexec \"$(dirname \"$0\")/${shared}\" ${test} \"$@\"\n"
                FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                 WORLD_EXECUTE)
        endif()
        # Each test asks for one X display of its own (scripts/test starts one per parallel job).
        # The time-out only catches hangs: sanitized GUI tests on a machine busy with other builds
        # take several times their usual minute or two.
        add_test(NAME ${test} COMMAND "${PROJECT_SOURCE_DIR}/tests/with-display.sh" $<TARGET_FILE:${exe}> ${test})
        set(slots 2)
        if(name IN_LIST ARG_WAITING)
            set(slots 1)
        endif()
        set_tests_properties(${test} PROPERTIES TIMEOUT 1200 LABELS "${folder};${ARG_LABELS}"
            RESOURCE_GROUPS "display:1" PROCESSORS ${slots})
    endforeach()
    foreach(name IN LISTS ARG_WAITING)
        if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp")
            message(FATAL_ERROR "WAITING names ${name}, which is not a test of ${folder}")
        endif()
    endforeach()
    if(grouped)
        _orvane_test_executable(${shared} ${grouped})
    endif()
endfunction()

# What the compiler defines on its own, for the test files' moc runs (see below).
if(NOT ORVANE_MOC_PREDEFS)
    set(ORVANE_MOC_PREDEFS "${PROJECT_BINARY_DIR}/orvane_moc_predefs.h")
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -dM -E -x c++ /dev/null
                    OUTPUT_VARIABLE predefs RESULT_VARIABLE predefs_failed)
    if(predefs_failed)
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} could not list its predefined macros for moc.")
    endif()
    # Rewritten only when it changes: every test's moc run depends on it, and a new time stamp at each
    # configure would moc and compile every test again.
    file(CONFIGURE OUTPUT "${ORVANE_MOC_PREDEFS}" CONTENT "${predefs}" @ONLY)
endif()

# A test executable of the given tst_*.cpp files, with the shared main and the folder's links (internal).
function(_orvane_test_executable exe)
    add_executable(${exe} ${ARGN})
    # Each test file's class is moc'ed into <name>.moc, which the file includes. Automoc hands moc every
    # include path of the target, and moc then reads all of Qt's and our headers for each file (about
    # 2.4 s and 750 files per test file); a test class needs only Qt's own macros, so moc sees Qt Core's
    # headers and the compiler's predefined macros, and nothing else.
    set_target_properties(${exe} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    get_target_property(core_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
    set(moc_includes "")
    foreach(dir IN LISTS core_includes)
        if(NOT dir MATCHES "mkspecs")
            list(APPEND moc_includes "-I${dir}")
        endif()
    endforeach()
    set(moc_dir "${CMAKE_CURRENT_BINARY_DIR}/${exe}_moc")
    foreach(file IN LISTS ARGN)
        get_filename_component(name "${file}" NAME_WE)
        add_custom_command(OUTPUT "${moc_dir}/${name}.moc"
            COMMAND Qt6::moc -DQT_NO_KEYWORDS ${moc_includes} --include "${ORVANE_MOC_PREDEFS}" "${file}"
                    -o "${moc_dir}/${name}.moc"
            DEPENDS "${file}" "${ORVANE_MOC_PREDEFS}" Qt6::moc
            COMMENT "moc ${name}.cpp"
            VERBATIM)
        target_sources(${exe} PRIVATE "${moc_dir}/${name}.moc")
    endforeach()
    target_include_directories(${exe} PRIVATE "${moc_dir}")
    target_link_libraries(${exe} PRIVATE orvane_test_main Qt6::Test ${ARG_LIBS})
    if(TARGET orvane_test_support)
        target_link_libraries(${exe} PRIVATE orvane_test_support)
    endif()
    target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    _orvane_unity(${exe} "${PROJECT_SOURCE_DIR}/tests")
    # No absolute path of the checkout in the compile commands (support/SourceTree.h finds the tree at run
    # time), so that the compiler cache filled by one clone serves another at a different path. Only the
    # test sources get it: in the moc step's own empty file, Qt Test's headers alone cost seconds of an
    # instrumented compile.
    get_target_property(sources ${exe} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    set_property(SOURCE ${sources} APPEND PROPERTY COMPILE_OPTIONS -include support/TestMain.h)
endfunction()

# orvane_add_benchmarks(LIBS <libs>...)
# Every bench_*.cpp of the calling folder becomes one Google Benchmark executable (not a test).
# With ORVANE_BENCH_COMPILE_ONLY (the test build) each is only compiled, unoptimised and without the
# sanitizers: benchmarks are run by hand from a release build (scripts/bench), and the test build only
# has to notice a benchmark that no longer compiles, at a fraction of the cost of instrumented objects
# and links.
function(orvane_add_benchmarks)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB benches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/bench_*.cpp")
    foreach(file IN LISTS benches)
        get_filename_component(name "${file}" NAME_WE)
        # The test build only compiles benchmarks, so a missing main would first show in a release build.
        file(STRINGS "${file}" entry REGEX "BENCHMARK_MAIN\\(\\)|int main\\(")
        if(NOT entry)
            message(FATAL_ERROR "${file} has no main: end it with BENCHMARK_MAIN();")
        endif()
        if(ORVANE_BENCH_COMPILE_ONLY)
            add_library(${name} OBJECT "${file}")
            target_compile_options(${name} PRIVATE -O0 -g0 -fno-sanitize=all)
        else()
            add_executable(${name} "${file}")
        endif()
        # No benchmark declares a QObject: no moc step and no empty moc translation unit per benchmark.
        set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
        add_dependencies(orvane_benchmarks ${name})
    endforeach()
endfunction()

# Adds each listed subfolder that already has a CMakeLists.txt, lowest layer first.
# The CTest names of the only tests to build, in a build whose tests are otherwise off (ORVANE_BUILD_TESTS
# OFF): tests that a sanitizer keeps from running (its allocator replaces the C library's heap) run in
# the unsanitized clang build that scripts/test makes anyway. Only their folders and the folders of
# shared test support are added (orvane_add_test_subdirectories).
set(ORVANE_ONLY_TESTS "" CACHE STRING "CTest names of the only tests to build while ORVANE_BUILD_TESTS is OFF")

# orvane_add_test_subdirectories(<folder>...): the folders of tests/ that exist; with ORVANE_ONLY_TESTS
# only those of the named tests and the support folders.
function(orvane_add_test_subdirectories)
    set(folders ${ARGN})
    if(NOT ORVANE_BUILD_TESTS)
        set(wanted "")
        foreach(test IN LISTS ORVANE_ONLY_TESTS)
            string(REGEX REPLACE "_tst_.*$" "" folder "${test}")
            string(REPLACE "_" "/" folder "${folder}")
            list(APPEND wanted "${folder}")
        endforeach()
        string(REPLACE ";" "|" wanted "${wanted}")
        list(FILTER folders INCLUDE REGEX "^(([a-z/]*/)?support|${wanted})$")
    endif()
    orvane_add_existing_subdirectories(${folders})
endfunction()

function(orvane_add_existing_subdirectories)
    foreach(dir IN LISTS ARGN)
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()
