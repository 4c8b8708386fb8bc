# The MSVC dialect and ABI without Visual C++, for the msvc-dialect lane
# (scripts/test-msvc-dialect): Debian's clang-cl and lld-link, against
# wine's MSVC-compatible headers and import libraries (libwine-dev). This is
# not Visual C++: cl.exe's own front end, the Windows SDK's and the
# Universal CRT's headers, and Visual C++'s static run-time part are absent
# (crt_standin.c beside this file stands in for the last).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(llvm /usr/lib/llvm-14/bin)
set(CMAKE_C_COMPILER ${llvm}/clang-cl)
set(CMAKE_CXX_COMPILER ${llvm}/clang-cl)
set(CMAKE_LINKER ${llvm}/lld-link)
set(CMAKE_RC_COMPILER ${llvm}/llvm-rc)
set(CMAKE_MT ${llvm}/llvm-mt)
set(CMAKE_AR ${llvm}/llvm-lib)

# Headers: POSIX ones that wine carries but Visual C++ lacks fail first
# (no-posix/), then wine's C run-time and Windows headers. wine 8's winnt.h
# defines _InterlockedCompareExchange128, which clang has built in.
set(wine_headers /usr/include/wine/wine)
set(dialect --target=x86_64-pc-windows-msvc
    -imsvc ${CMAKE_CURRENT_LIST_DIR}/no-posix -imsvc ${wine_headers}/msvcrt
    -imsvc ${wine_headers}/windows
    -D_InterlockedCompareExchange128=__wine_InterlockedCompareExchange128)
string(JOIN " " dialect_flags ${dialect})
set(CMAKE_C_FLAGS_INIT "${dialect_flags}")
set(CMAKE_CXX_FLAGS_INIT "${dialect_flags}")
set(CMAKE_RC_FLAGS_INIT "-I ${wine_headers}/windows -I ${wine_headers}/msvcrt")

# Libraries: wine's import libraries under the names Visual C++ gives them,
# links in a folder of the build tree. The DLL run-time (/MD) is the
# Universal CRT, ucrtbase.dll, with vcruntime140.dll; wine has no oldnames.
set(wine_libraries /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
set(msvc_libraries ${CMAKE_BINARY_DIR}/msvc-libraries)
file(MAKE_DIRECTORY ${msvc_libraries})
foreach(pair kernel32 user32 gdi32 winspool shell32 ole32 oleaut32 uuid comdlg32 advapi32
             ws2_32 bcrypt crypt32 normaliz version msvcrt=ucrtbase ucrt=ucrtbase
             vcruntime=vcruntime140)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair -1 file)
  file(CREATE_LINK ${wine_libraries}/lib${file}.a ${msvc_libraries}/${name}.lib SYMBOLIC)
endforeach()
# What Visual C++'s static run-time part gives every /MD DLL, stood in for
# (crt_standin.c, load_config.s), linked into each.
set(crt_standin ${msvc_libraries}/crt_standin.obj ${msvc_libraries}/load_config.obj)
if(NOT EXISTS ${msvc_libraries}/load_config.obj)
  execute_process(
    COMMAND ${CMAKE_C_COMPILER} ${dialect} /c /O2 /W4 /WX /GS- /MD
            /Fo${msvc_libraries}/crt_standin.obj -- ${CMAKE_CURRENT_LIST_DIR}/crt_standin.c
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${llvm}/llvm-mc -triple=x86_64-pc-windows-msvc -filetype=obj
            -o ${msvc_libraries}/load_config.obj ${CMAKE_CURRENT_LIST_DIR}/../load_config.s
    COMMAND_ERROR_IS_FATAL ANY)
endif()
string(JOIN " " crt_standin ${crt_standin})
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
      "/libpath:${msvc_libraries} /nodefaultlib:oldnames.lib ${crt_standin}")
endforeach()
# CMake's compiler check links no program: there is no mainCRTStartup.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
