// The console statements over the standard text files, which return their I/O codes.
#include "Console.h"

#include "TextInput.h"
#include "TextOutput.h"

namespace Rtl {

TextOutput Output;
TextInput Input;

// Only a statement posts an I/O result, and while one is pending a statement does
// nothing.
void Write(std::string_view text)
{
    if (!IoPending())
        SetIoResult(Output.Write(text));
}

void WriteInt(std::int32_t value, std::int32_t width)
{
    if (!IoPending())
        SetIoResult(Output.WriteInt(value, width));
}

void LineEnd()
{
    if (!IoPending())
        SetIoResult(Output.LineEnd());
}

void Flush()
{
    if (!IoPending())
        SetIoResult(Output.Flush());
}

void ReadLine()
{
    if (!IoPending())
        SetIoResult(Input.ReadLine());
}

} // namespace Rtl
