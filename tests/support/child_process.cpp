/*
 * The part of the talk with a child that is the same on each platform. Static initialisers enter
 * roles by name, RoleArguments puts the option and the role's name in front of the arguments, and
 * RunRole in the new process takes both off again and calls the role.
 */
#include "tests/support/child_process.h"

#include <iostream>
#include <map>
#include <stdexcept>

namespace valcora::test {
namespace {

constexpr const char* kRoleOption = "--child-role";

std::map<std::string, Role>& Roles() {
    static std::map<std::string, Role> roles;
    return roles;
}

}  // namespace

std::string ChildProcess::ReadLine() {
    std::string line;
    // ReadByte gives false at the end of the output; what came after the last line ending then
    // goes into the exception's text.
    for (char byte = 0; ReadByte(byte);) {
        if (byte == '\n') {
            return line;
        }
        if (byte != '\r') {
            line += byte;
        }
    }
    throw std::runtime_error{"the child process ended without finishing a line: " + line};
}

ChildProcess StartRole(const std::string& role, Arguments arguments) {
    return {ThisProgram(), RoleArguments(role, std::move(arguments))};
}

Arguments RoleArguments(const std::string& role, Arguments arguments) {
    arguments.insert(arguments.begin(), {kRoleOption, role});
    return arguments;
}

void TellParent(const std::string& line) {
    // The parent may be waiting for this line, so it is flushed at once.
    std::cout << line << std::endl;
}

std::string HearParent() {
    std::string line;
    std::getline(std::cin, line);
    return line;
}

bool RegisterRole(const char* name, Role role) {
    return Roles().emplace(name, role).second;
}

bool RunRole(const Arguments& commandLine, int& exitCode) {
    if (commandLine.size() < 2 || commandLine[0] != kRoleOption) {
        return false;
    }
    // {"--child-role", "Echo", "x"} calls Echo with {"x"}; a name that nobody registered makes
    // at() throw.
    exitCode = Roles().at(commandLine[1])({commandLine.begin() + 2, commandLine.end()});
    return true;
}

}  // namespace valcora::test
