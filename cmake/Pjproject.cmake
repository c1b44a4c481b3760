# The SIP stack (pjproject), built static from Debian's source into a cache folder
# outside the tree by third_party/pjproject/build.sh. The Makefile passes the folder
# as PJPROJECT_ROOT; a plain CMake run asks the script for it.
if(NOT PJPROJECT_ROOT)
    execute_process(
        COMMAND bash ${PROJECT_SOURCE_DIR}/third_party/pjproject/build.sh --print-prefix
        OUTPUT_VARIABLE PJPROJECT_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
if(NOT EXISTS ${PJPROJECT_ROOT}/.complete)
    message(FATAL_ERROR "The SIP stack is not built in ${PJPROJECT_ROOT}: run `make deps` as root")
endif()

find_package(PkgConfig REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${PJPROJECT_ROOT}/lib/pkgconfig")
# pkg-config's answers are cached: a stack built with other settings (another
# folder) must be asked again, or the tree links the old archives with the new headers.
if(NOT "${PJPROJECT_ROOT}" STREQUAL "${PJPROJECT_CHECKED_ROOT}")
    unset(__pkg_config_checked_PJPROJECT CACHE)
    get_cmake_property(cached_variables CACHE_VARIABLES)
    foreach(variable IN LISTS cached_variables)
        if(variable MATCHES "^pkgcfg_lib_PJPROJECT_")
            unset(${variable} CACHE)
        endif()
    endforeach()
endif()
pkg_check_modules(PJPROJECT REQUIRED libpjproject)
set(PJPROJECT_CHECKED_ROOT "${PJPROJECT_ROOT}" CACHE INTERNAL "The stack folder pkg-config was last asked about")

# Static archives: the private libraries (codecs, SRTP, OpenSSL) are linked too.
add_library(pjproject INTERFACE)
target_include_directories(pjproject SYSTEM INTERFACE ${PJPROJECT_STATIC_INCLUDE_DIRS})
target_compile_options(pjproject INTERFACE ${PJPROJECT_STATIC_CFLAGS_OTHER})
if(BUILD_SHARED_LIBS)
    # Shared libraries of our own each linking the archives would each hold a
    # copy of the stack's state: the archives become one shared library instead.
    set(pjproject_archives)
    foreach(library ${PJPROJECT_STATIC_LIBRARIES})
        if(EXISTS ${PJPROJECT_ROOT}/lib/lib${library}.a)
            list(APPEND pjproject_archives ${PJPROJECT_ROOT}/lib/lib${library}.a)
        endif()
    endforeach()
    file(WRITE ${CMAKE_BINARY_DIR}/pjproject_stack.c "/* The stack's archives, linked whole. */\n")
    add_library(pjproject_stack SHARED ${CMAKE_BINARY_DIR}/pjproject_stack.c)
    target_link_libraries(pjproject_stack PRIVATE
        "-Wl,--whole-archive" ${pjproject_archives} "-Wl,--no-whole-archive" ${PJPROJECT_STATIC_LDFLAGS})
    target_link_libraries(pjproject INTERFACE pjproject_stack)
else()
    target_link_libraries(pjproject INTERFACE ${PJPROJECT_STATIC_LDFLAGS})
endif()
set(PJPROJECT_PJSUA ${PJPROJECT_ROOT}/bin/pjsua)
