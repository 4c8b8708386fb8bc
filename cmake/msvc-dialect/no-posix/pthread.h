/* Visual C++ has no <pthread.h>: code that includes it does not build there. */
#error "<pthread.h> is POSIX; Visual C++ has no such header"
