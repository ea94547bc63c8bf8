/* Force-included into every source of the portable build (toolchain.cmake).
   glibc 2.29 gave exp, log and pow new default versions, which a wheel for
   older systems cannot ask for. Their __*_finite entry points (GLIBC_2.15, and
   kept by every later glibc) are the very code those versions run, without
   the errno update, so the results are the same to the bit; the 2.2.5
   versions would not be: their error wrappers return a NaN of other sign. */
__asm__(".symver exp, __exp_finite@GLIBC_2.15");
__asm__(".symver log, __log_finite@GLIBC_2.15");
__asm__(".symver pow, __pow_finite@GLIBC_2.15");
