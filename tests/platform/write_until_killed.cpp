// Replaces one file again and again, through the same write as the editor's Save, until it is
// killed: 32 MB of one letter, a different letter each time, so a reader can tell a whole file
// from a torn one. With --named it writes through the named temporary file; with --in-place
// BACKUPS it writes as a user's document is written, keeping what the file is (a file with a
// second name is then written in place, its old content first copied into BACKUPS). A line on
// standard output says that the writes begin.
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstring>

#include "DocumentText.h"
#include "FolderHandle.h"

int main(int argc, char** argv) {
    const bool named = argc == 3 && std::strcmp(argv[1], "--named") == 0;
    const bool inPlace = argc == 4 && std::strcmp(argv[1], "--in-place") == 0;
    if (argc != 2 && !named && !inPlace) return 2;
    SetNamedTemporaryFilesForTests(named);
    if (inPlace) SetBackupFolder(PathFromBytes(argv[2]));
    TWriteOptions options;
    options.KeepIdentity = inPlace;
    options.Link = inPlace ? LinkAtPath::Follow : LinkAtPath::Replace;
    const QString path = PathFromBytes(argv[argc - 1]);
    std::puts("writing");
    std::fflush(stdout);
    for (char letter = 'a';; letter = letter == 'z' ? 'a' : char(letter + 1))
        WriteFile(path, QByteArray(32 << 20, letter), options);
}
