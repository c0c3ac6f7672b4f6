// Replaces one file again and again, through the same write as the editor's Save, until it is
// killed: 32 MB of one letter, a different letter each time, so a reader can tell a whole file
// from a torn one. With --named it writes through the named temporary file. A line on standard
// output says that the writes begin.
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstring>

#include "DocumentText.h"

int main(int argc, char** argv) {
    const bool named = argc == 3 && std::strcmp(argv[1], "--named") == 0;
    if (argc != 2 && !named) return 2;
    SetNamedTemporaryFilesForTests(named);
    const QString path = QString::fromLocal8Bit(argv[argc - 1]);
    std::puts("writing");
    std::fflush(stdout);
    for (char letter = 'a';; letter = letter == 'z' ? 'a' : char(letter + 1))
        WriteFileAtomically(path, QByteArray(32 << 20, letter));
}
