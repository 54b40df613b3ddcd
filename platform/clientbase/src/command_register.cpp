/*
 * Hands the option name, read as Latin-1, to CommandLine's shared registry.
 */
#include "clientbase/command_line.h"

CommandRegister::CommandRegister(const char* name, bool takesValue)
{
    CommandLine::registerOption(QString::fromLatin1(name), takesValue);
}
