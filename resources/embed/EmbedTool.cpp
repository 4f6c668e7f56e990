// Build-time tool: writes one file's bytes as a C++ array with its size.
// usage: zv_embed_tool <out.cpp> <namespace, a::b> <name> <input file>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s out.cpp namespace name input\n", argv[0]);
        return 2;
    }
    std::FILE* in = std::fopen(argv[4], "rb");
    if (!in) {
        std::fprintf(stderr, "zv_embed_tool: cannot read %s\n", argv[4]);
        return 1;
    }
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(in);

    // Write to a temporary first so that an interrupted run leaves no half file behind.
    const std::string tmp = std::string(argv[1]) + ".tmp";
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "zv_embed_tool: cannot write %s\n", tmp.c_str());
        return 1;
    }
    std::fprintf(out, "// Generated from %s; do not edit.\n#include <cstddef>\n\nnamespace %s {\n", argv[4],
                 argv[2]);
    // One spare zero byte: text parsers may read the data as a C string.
    std::fprintf(out, "extern const unsigned char %s[];\nconst unsigned char %s[%zu] = {", argv[3], argv[3],
                 bytes.size() + 1);
    for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n" : "", bytes[i]);
    std::fprintf(out, "0};\nextern const std::size_t %sSize;\nconst std::size_t %sSize = %zu;\n}\n", argv[3],
                 argv[3], bytes.size());
    const bool ok = std::fclose(out) == 0;
    if (!ok || std::rename(tmp.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "zv_embed_tool: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
