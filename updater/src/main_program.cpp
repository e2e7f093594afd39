/*
 * Starts the named program from the install folder as a detached process, after checking its name
 * and that the file is there. Each refusal returns a message.
 */
#include "updater/main_program.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "updater/file_names.h"

StartResult startMainProgram(const QString& executable, const QString& installDir)
{
    if (!isPlainFileName(executable))
        return {false, QStringLiteral("\"%1\" is not a program name.").arg(executable)};
    const QFileInfo program(QDir(installDir).absoluteFilePath(executable));
    if (!program.isFile())
        return {false, QStringLiteral("\"%1\" is not in %2.")
                           .arg(executable, QDir::toNativeSeparators(program.absolutePath()))};
    // No arguments are passed, and the working directory is the program's own folder.
    if (!QProcess::startDetached(program.absoluteFilePath(), {}, program.absolutePath()))
        return {false, QStringLiteral("\"%1\" could not be started.").arg(executable)};
    return {true, {}};
}
