// Formatting the report that ends a run after an unhandled failure: the names and texts
// that a failure's facts are given.
#pragma once

#include "Failures.h"
#include "IoCode.h"
#include "Texts.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace Rtl {

/// Replaces each %s, %p or %d of the template, in order, with the next value.
std::u16string Substitute(std::u16string_view pattern,
                          std::initializer_list<std::u16string_view> values);

/// Upper-case hexadecimal, at least eight digits.
std::u16string HexAddress(std::uintptr_t offset);

/// The text that names an I/O code: for a system's code a fixed text of the layer's for
/// 2 to 5 (each back end's own, as the codes mean different things on each OS), and for
/// the layer's own codes the texts of 100, 101 and 106; any other is "I/O エラー (N)".
std::u16string IoMessage(IoCode code);

/// The name of a failure kind, such as "EInOutError".
std::u16string_view KindName(FailureKind kind);

/// The message of a failure: its kind's, or for an I/O failure its code's.
std::u16string FailureMessage(const Failure& failure);

/// The report for a failure; each control character of the module's name shows as '?'.
std::u16string FormatReport(std::u16string_view kindName, std::u16string_view moduleName,
                            std::uintptr_t offset, std::u16string_view message);

} // namespace Rtl
