#include "platform/CoreDumps.h"
#include "shell/widgets/Application.h"

int main(int argc, char** argv)
{
    // Before the first password is read; a refusal leaves the program as it always was.
    CoreDumps::disable();
    return runVelmora(argc, argv);
}
