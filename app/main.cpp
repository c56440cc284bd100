// SPDX-License-Identifier: MIT

#include "platform/widgets/Application.h"
#include "ui/Form1.h"

// Sets up the application, creates Form1 and then runs the program.
int main() {
    Application->Initialize();
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(Form1);
    Application->Run();
}
