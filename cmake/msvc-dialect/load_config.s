# load_config.s: the load configuration that Visual C++'s run-time gives
# every DLL (_load_config_used), for the msvc-dialect lane: the stack
# cookie's place and the Control Flow Guard tables, which lld-link fills in
# for /guard:cf (__guard_*). Laid out as the PE format describes
# IMAGE_LOAD_CONFIG_DIRECTORY64, up to the long-jump table. In assembly:
# GuardFlags is a 32-bit field that takes an absolute symbol's value, which
# no C initializer can give. Not Visual C++'s: see crt_standin.c.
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
