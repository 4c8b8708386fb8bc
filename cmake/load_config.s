# load_config.s: the load configuration (_load_config_used) that a
# Windows binary needs for Control Flow Guard and the stack cookie, for
# the builds whose run-time has none (mingw-w64 10's, and the msvc-dialect
# lane's stand-in for Visual C++'s): where the cookie is, the guard
# tables, which lld fills in for -guard:cf (__guard_*), and where the
# loader looks for the binary's own imports. Laid out as the PE
# format describes IMAGE_LOAD_CONFIG_DIRECTORY64, up to the long-jump
# table. In assembly: GuardFlags is a 32-bit field that takes an absolute
# symbol's value, which no C initializer can give. Not Visual C++'s nor
# mingw-w64's.
        .section .rdata,"dr"
        .globl  _load_config_used
        .p2align 4
_load_config_used:
        .long   192                     # Size: the fields below
        .fill   74, 1, 0                # time stamp .. CSDVersion: none
        .short  0x800                   # DependentLoadFlags (below)
        .quad   0                       # EditList
        .quad   __security_cookie
        .quad   0, 0                    # SEHandlerTable, SEHandlerCount: x86 only
        .quad   __guard_check_icall_fptr
        .quad   __guard_dispatch_icall_fptr
        .quad   __guard_fids_table
        .quad   __guard_fids_count
        .long   __guard_flags
        .fill   12, 1, 0                # CodeIntegrity
        .quad   __guard_iat_table
        .quad   __guard_iat_count
        .quad   __guard_longjmp_table
        .quad   __guard_longjmp_count

# DependentLoadFlags: LOAD_LIBRARY_SEARCH_SYSTEM32. The DLLs this binary
# imports (KERNEL32, ADVAPI32, bcrypt, VERSION, ...) are loaded from the
# system folder only, never from the folder the binary was started or
# loaded from, so that a version.dll put beside om-host.exe in a
# Downloads folder is not loaded in place of Windows' own. (om.dll, which
# the module and om-host import from the host, is no system DLL: the
# loader finds it as before, where the host's process has it loaded.)

# The checks an instrumented call makes before it calls through a pointer:
# none here (the system puts its own in place for a module it loads with
# Control Flow Guard on). The dispatch form calls the target, in rax. A
# test build assembled with GETURL_CHECKING_DISPATCH defined dispatches
# through a checker of its own instead (cmake/guard_check_dispatch.cpp).
        .text
        .p2align 4
guard_check_icall_nop:
        ret
        .p2align 4
guard_dispatch_icall_nop:
        jmp     *%rax

        .section .00cfg,"dr"
        .globl  __guard_check_icall_fptr
        .globl  __guard_dispatch_icall_fptr
        .p2align 3
__guard_check_icall_fptr:
        .quad   guard_check_icall_nop
__guard_dispatch_icall_fptr:
.ifdef GETURL_CHECKING_DISPATCH
        .quad   geturl_checking_dispatch  # a test build's: guard_check_dispatch.cpp
.else
        .quad   guard_dispatch_icall_nop
.endif

# The stack cookie that /GS code checks, at its fixed first value, which
# tells Windows' loader to draw it at random when it maps the binary (the
# msvc-dialect lane's entry point draws it too). The stack protector of
# mingw-w64 code checks __stack_chk_guard, which is this same value: drawn
# by the loader before any of the binary's code runs (stack_check_fail.cpp
# has the rest of that run-time; libssp's guard is never linked).
        .data
        .globl  __security_cookie
        .globl  __stack_chk_guard
        .p2align 3
__security_cookie:
__stack_chk_guard:
        .quad   0x00002B992DDFA232
