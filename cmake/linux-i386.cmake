# Builds 32-bit Linux programs with Debian's g++-multilib, and runs them under qemu-user, which
# also works where the kernel runs no 32-bit code.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
# Where size_t has 32 bits, GCC 12 sees overlapping copies in std::string's operator+ that are not
# there (its bug 105651), in GoogleTest as in the tests.
set(CMAKE_CXX_FLAGS_INIT "-m32 -Wno-restrict")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
