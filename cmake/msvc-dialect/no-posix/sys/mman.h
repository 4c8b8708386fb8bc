/* Visual C++ has no <sys/mman.h>: code that includes it does not build there. */
#error "<sys/mman.h> is POSIX; Visual C++ has no such header"
