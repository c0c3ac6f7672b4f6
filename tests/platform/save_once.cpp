// Saves one document as the editor's Save does (keeping what the file is), so that a test can
// save as a user other than the one it runs as: save_once BACKUPS PATH TEXT. On failure it
// prints the error as the box shows it, message and reason, and ends with 1.
#include <QByteArray>
#include <QString>
#include <cstdio>

#include "Errors.h"
#include "FileWriter.h"
#include "FolderHandle.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    SetBackupFolder(PathFromBytes(argv[1]));
    TWriteOptions options;
    options.KeepIdentity = true;
    options.Link = LinkAtPath::Follow;
    try {
        WriteFile(PathFromBytes(argv[2]), QByteArray(argv[3]), options);
    } catch (const EVeskError& error) {
        std::fputs(error.what(), stderr);
        return 1;
    }
    return 0;
}
