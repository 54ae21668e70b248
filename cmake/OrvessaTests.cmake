# orvessa_add_tests(LIBS <libs...> [LABELS <labels...>] [ENVIRONMENT <k=v...>] [TIMEOUT s] [WRAPPER <cmd...>])
# Builds one Qt Test executable per tst_*.cpp in the calling folder (plus any
# helper *.cpp that is not a test) and registers each with CTest.
function(orvessa_add_tests)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;LABELS;ENVIRONMENT;WRAPPER" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER helpers EXCLUDE REGEX "/tst_[^/]*\\.cpp$")
    get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    foreach(src ${tests})
        get_filename_component(name ${src} NAME_WE)
        set(target ${area}_${name})
        add_executable(${target} ${src} ${helpers})
        target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LIBS})
        target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/common)
        target_compile_definitions(${target} PRIVATE
            ORVESSA_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
            ORVESSA_SUPPORT="${PROJECT_SOURCE_DIR}/tests/support"
            ORVESSA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
        add_test(NAME ${target} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${target}>)
        # No session bus unless the wrapper starts one of the test's own (it then sets its own address): never the
        # user's session bus, and never one that libdbus starts by itself with the machine's standard configuration.
        set(env "QT_QPA_PLATFORM=offscreen" "LC_ALL=C.UTF-8"
                "DBUS_SESSION_BUS_ADDRESS=unix:path=${CMAKE_BINARY_DIR}/no-session-bus" ${ARG_ENVIRONMENT})
        set_tests_properties(${target} PROPERTIES
            ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT} LABELS "${area};${ARG_LABELS}")
    endforeach()
endfunction()
