/* Visual C++ has no <strings.h>: code that includes it does not build there. */
#error "<strings.h> is POSIX; Visual C++ has no such header"
