// The console statements (Console.h) over the standard text files.
#include "Console.h"

#include "TextInput.h"
#include "TextOutput.h"

namespace Rtl {

void Write(std::string_view text)
{
    SetIoResult(Output.Write(text));
}

void WriteInt(std::int32_t value, std::int32_t width)
{
    SetIoResult(Output.WriteInt(value, width));
}

void LineEnd()
{
    SetIoResult(Output.LineEnd());
}

void Flush()
{
    SetIoResult(Output.Flush());
}

// Input keeps no failure of its own: a read that failed may succeed when tried again, so
// a second read before the check would hide the first one's failure.
void ReadLine()
{
    if (!IoPending())
        SetIoResult(Input.ReadLine());
}

} // namespace Rtl
