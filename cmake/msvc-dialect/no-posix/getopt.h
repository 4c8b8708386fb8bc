/* Visual C++ has no <getopt.h>: code that includes it does not build there. */
#error "<getopt.h> is POSIX; Visual C++ has no such header"
