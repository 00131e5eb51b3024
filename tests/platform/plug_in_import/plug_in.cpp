// A plug-in that cannot be loaded without its import.
extern "C" int ImportedAnswer();

extern "C" [[gnu::dllexport]] int AnswerOfTheImport() {
    return ImportedAnswer();
}
