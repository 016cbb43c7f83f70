// The entry routine of the Windows DLL. The library has nothing to set up or tear down.
#if defined(_WIN32) && defined(knotfit_EXPORTS)
extern "C" int __stdcall DllMain(void* /*module*/, unsigned long /*reason*/, void* /*reserved*/) {
  return 1;
}
#endif
