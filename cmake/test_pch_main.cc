// The program that owns a shared precompiled header (the test programs', or
// one of the libraries' and tools'); it is never run.
int main() {
    return 0;
}
