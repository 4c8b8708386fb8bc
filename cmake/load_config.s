# load_config.s: the load configuration (_load_config_used) that a
# Windows binary needs for Control Flow Guard and the stack cookie, for
# the builds whose run-time has none (mingw-w64 10's, and the msvc-dialect
# lane's stand-in for Visual C++'s): where the cookie is, and the guard
# tables, which lld fills in for -guard:cf (__guard_*). Laid out as the PE
# format describes IMAGE_LOAD_CONFIG_DIRECTORY64, up to the long-jump
# table. In assembly: GuardFlags is a 32-bit field that takes an absolute
# symbol's value, which no C initializer can give. Not Visual C++'s nor
# mingw-w64's.
        .section .rdata,"dr"
        .globl  _load_config_used
        .p2align 4
_load_config_used:
        .long   192                     # Size: the fields below
        .fill   84, 1, 0                # time stamp .. EditList: none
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

# The checks an instrumented call makes before it calls through a pointer:
# none here (the system puts its own in place for a module it loads with
# Control Flow Guard on). The dispatch form calls the target, in rax.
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
        .quad   guard_dispatch_icall_nop

# The stack cookie that /GS code checks, at its fixed first value, which
# tells Windows' loader to draw it at random when it maps the binary (the
# msvc-dialect lane's entry point draws it too). mingw-w64 code checks the
# stack protector's own guard instead (libssp's __stack_chk_guard, drawn at
# start), which no load configuration names.
        .data
        .globl  __security_cookie
        .p2align 3
__security_cookie:
        .quad   0x00002B992DDFA232
