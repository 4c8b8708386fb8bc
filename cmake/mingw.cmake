# What a build for Windows with mingw-w64 (GCC's or LLVM's toolchain file
# beside this one) adds to every target: the C run-time of every binary
# (GETURL_WINDOWS_CRT), the compilers' run-times linked in, Windows 7 in the
# PE headers, no build folder or link time in the binaries, the C
# run-time's code built with the guard where GETURL_MINGW_RUNTIME names it,
# and with LLVM Control Flow Guard, the load configuration and PDB symbols.
# It sets GETURL_MAP, the link option that writes a target's link map.
# Included by CMakeLists.txt when MINGW.

# The module frees the strings the host hands it, so it must use the
# host's C run-time, and so must everything built with it (the stand-in
# host, om-host, the tests and libcurl): ucrt for hosts built with Visual
# C++ 2015 or later, msvcrt for hosts on the system's msvcrt.dll.
set(GETURL_WINDOWS_CRT ucrt CACHE STRING
    "C run-time of every Windows binary: ucrt or msvcrt")
set_property(CACHE GETURL_WINDOWS_CRT PROPERTY STRINGS ucrt msvcrt)
foreach(what compile link)
  execute_process(
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/mingw-crt-flags.sh ${GETURL_WINDOWS_CRT}
            ${CMAKE_CXX_COMPILER} ${CMAKE_BINARY_DIR} ${what}
    OUTPUT_VARIABLE crt_${what} OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE crt_said ERROR_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE crt_failed)
  if(crt_failed)
    message(FATAL_ERROR "cmake/mingw-crt-flags.sh ${GETURL_WINDOWS_CRT} failed: ${crt_said}")
  endif()
  string(REPLACE "\n" ";" crt_${what} "${crt_${what}}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/mingw-crt-flags.sh)
add_compile_options(${crt_compile})
# The C run-time's own code (start-up objects, libmingw32, libmingwex,
# winpthread, the import libraries) from a build with Control Flow Guard
# (scripts/build-mingw-crt-windows), in place of the system's mingw-w64:
# its -B finds the start-up objects, its -L the libraries, ahead of the
# system's. The headers stay the system's, which libstdc++ was built on.
# The link reaches it through a link in the build tree (in each folder a
# link runs in), so that the PDBs name no folder outside the tree.
set(GETURL_MINGW_RUNTIME "" CACHE PATH
    "Install prefix of a mingw-w64 C run-time built with Control Flow Guard (empty: the system's)")
if(GETURL_MINGW_RUNTIME)
  if(NOT EXISTS ${GETURL_MINGW_RUNTIME}/lib/libmingwex.a)
    message(FATAL_ERROR "GETURL_MINGW_RUNTIME: no lib/libmingwex.a in ${GETURL_MINGW_RUNTIME}")
  endif()
  foreach(folder ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/tests)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${GETURL_MINGW_RUNTIME}/lib ${folder}/mingw-runtime SYMBOLIC)
  endforeach()
  add_link_options(-Bmingw-runtime/ -Lmingw-runtime)
endif()
# Every Windows binary carries the compiler's runtime, so that it loads
# with no DLL beside it but the C run-time, libcurl and the host's.
add_link_options(${crt_link} -static)
# The oldest Windows the binaries run on, 7 (6.1), in every PE header
# (the linkers' default says 4.0 and 5.2 or 6.0).
add_link_options(-Wl,--major-os-version,6 -Wl,--minor-os-version,1
                 -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,1)
# The same bytes from every build of one commit: no link time in the
# binaries, and no build folder (nor libcurl's) in their debug information.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=
                    -ffile-prefix-map=${CURL_INCLUDE_DIR}=libcurl-include)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # LLVM: Control Flow Guard, each indirect call checked against the
  # table of the functions that may be called so; the load configuration
  # that tells Windows where the table is (load_config.s); the marking
  # for the CPU's shadow stack (CET); and the symbols in a PDB beside each
  # binary (geturl.pdb), which names it by its file name alone. /Brepro
  # makes the time stamps and the PDB's GUID hashes of the content.
  # No command line in the debug information, and the object's name
  # relative to the build tree: either would hold the build's folders.
  # Each source's checksum in the PDB is SHA-256, as scanners that match
  # a PDB's sources want (scripts/build-curl-windows gives libcurl's the
  # same).
  add_compile_options(-mguard=cf -gcodeview -gno-codeview-command-line
                      -fdebug-compilation-dir=. "SHELL:-Xclang -gsrc-hash=sha256")
  # The PDB names the folder of the link as /geturl, and what the link
  # read by paths relative to it (the .def file and libcurl are reached
  # through the build tree, below), so that it names no folder of the
  # build machine. A symbol table stays in the binary as built, for the
  # checks that read it; the release strips it.
  add_link_options(-mguard=cf -Wl,--pdb= -Wl,-Xlink=-pdbaltpath:%_PDB%
                   -Wl,-Xlink=-pdbsourcepath:/geturl
                   -Wl,-Xlink=-Brepro -Wl,-Xlink=-cetcompat -Wl,-Xlink=-debug:symtab)
  # om-host.exe and om.dll carry gcc-mingw-w64's C++ library, GCC-built
  # without the guard: its virtual functions and type_info members, whose
  # addresses they hold, are no valid call targets of theirs, and Windows
  # would end a guarded process on the first call to one. So these two
  # (and the test programs that carry it) are linked without GUARD_CF (a
  # process started from om-host.exe enforces no guard); their code keeps
  # its guarded calls, which go straight on.
  # geturl.dll keeps the guard: it holds no function of that library.
  set(GETURL_NO_GUARD_CF -Wl,--no-guard-cf)
  # The link map in lld-link's own layout, which names the archive each
  # member came from (lld's GNU-like -Map does not).
  set(GETURL_MAP -Wl,-Xlink=-map:)
  # With it, where the stack protector's failed checks go: an end of
  # the process that no exception handler can catch (stack_check_fail.cpp).
  enable_language(ASM)
  add_library(load_config OBJECT ${CMAKE_CURRENT_LIST_DIR}/load_config.s
                              ${CMAKE_CURRENT_LIST_DIR}/stack_check_fail.cpp)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/load_config.s PROPERTIES
                              COMPILE_OPTIONS -Wno-unused-command-line-argument)
  # A test build whose guarded calls are checked under wine as Windows
  # checks them: each binary's dispatch pointer goes to a dispatcher that
  # looks the target up in its module's guard table and ends the process
  # on a miss (cmake/guard_check_dispatch.cpp). Never for a release.
  option(GETURL_CHECKING_DISPATCH "Test build: check every guarded call against the target module's guard table" OFF)
  if(GETURL_CHECKING_DISPATCH)
    target_sources(load_config PRIVATE ${CMAKE_CURRENT_LIST_DIR}/guard_check_dispatch.cpp)
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/guard_check_dispatch.cpp PROPERTIES
                                COMPILE_OPTIONS -mguard=cf-nochecks)
    set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/load_config.s APPEND PROPERTY
                 COMPILE_OPTIONS -Wa,-defsym,GETURL_CHECKING_DISPATCH=1)
  endif()
  link_libraries(load_config)
  # Every binary is linked again when the C run-time's build changes (the
  # libraries it reaches by -B/-L are no inputs CMake knows of): the
  # object every link takes in is built again.
  if(GETURL_MINGW_RUNTIME)
    set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/load_config.s APPEND PROPERTY
                 OBJECT_DEPENDS ${GETURL_MINGW_RUNTIME}/.version)
  endif()
  # libstdc++ and libgcc's emulated TLS, built for the posix thread
  # model, call winpthread, which GCC's driver adds and clang's does not.
  link_libraries(pthread)
else()
  add_link_options(-Wl,--no-insert-timestamp)
  set(GETURL_MAP -Wl,-Map=)
endif()
if(GETURL_WINDOWS_CRT STREQUAL ucrt)
  # The C++ library's thread support (winpthread) is built for msvcrt and
  # calls its _setjmp, which the Universal CRT lacks; mingw-w64's UCRT
  # headers map _setjmp to __intrinsic_setjmpex, so the link does too
  # (lld spells GNU ld's --defsym as an alternate name).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_link_options(-Wl,-Xlink=-alternatename:_setjmp=__intrinsic_setjmpex)
  else()
    add_link_options(-Wl,--defsym,_setjmp=__intrinsic_setjmpex)
  endif()
endif()
