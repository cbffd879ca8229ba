// What the run makes of a signed package's trusted comment: the product
// and version it names, compared with the versions already installed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trelvo {

struct VersionDeProducto {
  std::string producto, version;
};

// The "producto=NAME version=N.N..." pieces of a trusted comment (pieces are
// separated by blanks or tabs; other pieces are left alone; the two names in
// any letter case). Nothing in `datos` when the comment names neither. False,
// with the reason, when it names one without the other, names one twice,
// leaves a value empty, or the version is not whole numbers joined by dots.
bool LeerVersionDelComentario(std::string_view comentario, std::optional<VersionDeProducto>& datos,
                              std::string& motivo);

// <0, 0, >0 as version a is older, the same, newer than b (both valid; the
// numbers of each part compared as numbers, missing parts as 0: 2.4 = 2.4.0).
int CompararVersiones(std::string_view a, std::string_view b);

}  // namespace trelvo
