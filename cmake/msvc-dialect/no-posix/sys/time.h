/* Visual C++ has no <sys/time.h>: code that includes it does not build there. */
#error "<sys/time.h> is POSIX; Visual C++ has no such header"
