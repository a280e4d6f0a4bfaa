/*
 * Takes a multipart/form-data body apart into named parts. MultipartBoundary reads the boundary
 * out of a Content-Type value; ParseMultipart then walks the body from delimiter to delimiter and
 * hands the bytes between two of them to ParsePart. The Content-Type value and a part's
 * Content-Disposition share one parameter splitter. Malformed input raises std::runtime_error
 * inside: the first entry point turns that into an empty result, the second lets it out. Part data
 * are views, so the body's buffer has to outlive the parts.
 */
#include "MultipartBody.h"

#include "WireText.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace emulator {
namespace {

constexpr std::string_view FormDataType = "multipart/form-data";
constexpr std::string_view LineEnd = "\r\n";
constexpr std::size_t LongestBoundary = 70; // RFC 2046

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // The parameter is unsigned char because std::tolower is undefined for a negative char, which
    // a byte above 0x7f could otherwise become.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// "type; a=1; b=\"x;y\"" as the lower-case type and its parameters (lower-case names, unquoted values).
struct THeaderParameters
{
    std::string Type;
    TNameValueList Parameters;
};

// Throws when a parameter has no '=', no name or no closing quote. A ';' at the very end counts as
// a parameter without '=', so "form-data;" is refused.
THeaderParameters SplitParameters(std::string_view value)
{
    THeaderParameters result;
    std::size_t pos = value.find(';');
    result.Type = Lower(Trim(value.substr(0, pos)));
    // Here pos is either at a ';' or npos. A value without any ';' skips the loop, and the substr
    // above has then already taken all of it as the type.
    while (pos != std::string_view::npos && pos < value.size()) {
        ++pos; // past ';'
        const std::size_t eq = value.find('=', pos);
        if (eq == std::string_view::npos)
            throw std::runtime_error("a header parameter without a value");
        const std::string name = Lower(Trim(value.substr(pos, eq - pos)));
        // npos means that nothing but blanks follows the '='; the parameter then gets an empty
        // value and the loop ends.
        pos = value.find_first_not_of(" \t", eq + 1);
        std::string parameterValue;
        if (pos != std::string_view::npos && value[pos] == '"') {
            ++pos;
            while (pos < value.size() && value[pos] != '"') {
                // A backslash drops out and the character after it is taken literally, so "a\"b"
                // yields a"b instead of ending at the inner quote.
                if (value[pos] == '\\' && pos + 1 < value.size())
                    ++pos;
                parameterValue += value[pos++];
            }
            if (pos >= value.size())
                throw std::runtime_error("an unterminated quoted header parameter");
            // The search starts after the closing quote, so a ';' inside the quotes does not split
            // the value; text between the quote and the next ';' is skipped.
            pos = value.find(';', pos + 1);
        } else {
            const std::size_t end = pos == std::string_view::npos ? pos : value.find(';', pos);
            parameterValue =
                pos == std::string_view::npos ? std::string() : std::string(Trim(value.substr(pos, end - pos)));
            pos = end;
        }
        if (name.empty())
            throw std::runtime_error("a header parameter without a name");
        result.Parameters.emplace_back(name, std::move(parameterValue));
    }
    return result;
}

// Where the next delimiter line ("--boundary" then "--", blanks or CR LF) begins, searching from
// pos; a delimiter other than the first is preceded by CR LF, which belongs to it.
std::size_t FindDelimiter(std::string_view body, std::string_view dashBoundary, std::size_t pos)
{
    const std::string delimiter = std::string(LineEnd) + std::string(dashBoundary);
    for (std::size_t found = body.find(delimiter, pos); found != std::string_view::npos;
         found = body.find(delimiter, found + 1)) {
        // The boundary text alone does not make a delimiter: with boundary abc, a data line
        // starting --abcd is passed over because d follows. The same goes for a match at the very
        // end of the body, where nothing follows.
        const std::string_view rest = body.substr(found + delimiter.size());
        if (rest.substr(0, 2) == "--" || rest.substr(0, 2) == LineEnd || rest.substr(0, 1) == " " ||
            rest.substr(0, 1) == "\t")
            return found;
    }
    return std::string_view::npos;
}

// Content runs from after one delimiter line to before the CR LF of the next, so that CR LF is not
// part of the data. Only Content-Disposition and Content-Type are kept; other headers must still
// have a colon.
TFormPart ParsePart(std::string_view content)
{
    std::size_t headersEnd = 0;
    std::string_view headerBlock;
    // A leading CR LF is the blank line itself, so there are no headers; the part is refused below
    // for want of a disposition.
    if (content.substr(0, 2) == LineEnd) {
        headersEnd = 2;
    } else {
        const std::size_t blank = content.find("\r\n\r\n");
        if (blank == std::string_view::npos)
            throw std::runtime_error("a part whose headers never end");
        headerBlock = content.substr(0, blank);
        // Skips both line ends: for "A: b", a blank line and "xyz", blank is 4 and the data starts
        // at 8.
        headersEnd = blank + 4;
    }
    TFormPart part;
    bool disposed = false;
    std::size_t lineStart = 0;
    while (lineStart < headerBlock.size()) {
        std::size_t lineEnd = headerBlock.find(LineEnd, lineStart);
        // The last header line has no CR LF, as the block was cut before it. lineStart then lands
        // past the block's size, which ends the loop.
        if (lineEnd == std::string_view::npos)
            lineEnd = headerBlock.size();
        const std::string_view line = headerBlock.substr(lineStart, lineEnd - lineStart);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            throw std::runtime_error("a part header line without a colon");
        const std::string name = Lower(Trim(line.substr(0, colon)));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (name == "content-disposition") {
            const THeaderParameters disposition = SplitParameters(value);
            if (disposition.Type != "form-data")
                throw std::runtime_error("a part that is not form-data");
            const std::string* partName = FindValue(disposition.Parameters, "name");
            if (!partName || partName->empty())
                throw std::runtime_error("a part without a name");
            part.Name = *partName;
            if (const std::string* fileName = FindValue(disposition.Parameters, "filename"))
                part.FileName = *fileName;
            disposed = true;
        } else if (name == "content-type") {
            part.ContentType = std::string(value);
        }
        lineStart = lineEnd + LineEnd.size();
    }
    if (!disposed)
        throw std::runtime_error("a part without Content-Disposition");
    part.Data = content.substr(headersEnd);
    return part;
}

} // namespace

// The boundary keeps its letter case, since SplitParameters lowers only the type and the parameter
// names; delimiters in the body are matched byte for byte.
std::optional<std::string> MultipartBoundary(std::string_view contentType)
{
    try {
        const THeaderParameters header = SplitParameters(contentType);
        if (header.Type != FormDataType)
            return std::nullopt;
        const std::string* boundary = FindValue(header.Parameters, "boundary");
        if (!boundary || boundary->empty() || boundary->size() > LongestBoundary)
            return std::nullopt;
        return *boundary;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::vector<TFormPart> ParseMultipart(std::string_view body, std::string_view boundary)
{
    const std::string dashBoundary = "--" + std::string(boundary);
    std::size_t pos = 0;
    // The first delimiter may open the body with no CR LF before it, which FindDelimiter would
    // miss, so that case is tested separately.
    if (body.substr(0, dashBoundary.size()) != dashBoundary) {
        pos = FindDelimiter(body, dashBoundary, 0); // after a preamble
        if (pos == std::string_view::npos)
            throw std::runtime_error("the body has no opening boundary");
        pos += LineEnd.size();
    }
    std::vector<TFormPart> parts;
    while (true) {
        // On each round pos is at the two dashes of a delimiter, past its CR LF. With boundary b
        // and a 60-byte part after an opening line at 0, after is 3, contentStart 5, next 65 and
        // pos then 67.
        std::size_t after = pos + dashBoundary.size();
        if (body.substr(after, 2) == "--")
            return parts; // the close delimiter; an epilogue is ignored
        while (after < body.size() && (body[after] == ' ' || body[after] == '\t'))
            ++after;
        // An opening line at the start of the body has not been through FindDelimiter, so its
        // ending is checked here: --bx is refused for boundary b.
        if (body.substr(after, 2) != LineEnd)
            throw std::runtime_error("a boundary line without its line end");
        const std::size_t contentStart = after + LineEnd.size();
        const std::size_t next = FindDelimiter(body, dashBoundary, contentStart);
        if (next == std::string_view::npos)
            throw std::runtime_error("the body has no closing boundary");
        parts.push_back(ParsePart(body.substr(contentStart, next - contentStart)));
        pos = next + LineEnd.size();
    }
}

} // namespace emulator
