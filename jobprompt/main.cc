// Job-information prompt program. Started by the graphics driver with the name
// of a shared block; until the block is read it has nothing to answer.
int main() {
    return 0;
}
