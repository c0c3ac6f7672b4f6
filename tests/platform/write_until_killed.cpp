// Replaces one file again and again, through the same write as the editor's Save, until it is
// killed: 32 MB of one letter, a different letter each time, so a reader can tell a whole file
// from a torn one.
#include <QByteArray>
#include <QString>

#include "DocumentText.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    for (char letter = 'a';; letter = letter == 'z' ? 'a' : char(letter + 1))
        WriteFileAtomically(path, QByteArray(32 << 20, letter));
}
