// The library that the plug-in imports.
extern "C" [[gnu::dllexport]] int ImportedAnswer() {
    return 42;
}
