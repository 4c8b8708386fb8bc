/* Visual C++ has no <unistd.h>: code that includes it does not build there. */
#error "<unistd.h> is POSIX; Visual C++ has no such header"
