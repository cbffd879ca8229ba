// The text cipher: XOR with a repeated key, and reverse-and-shift.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/ajustes.h"
#include "base/texto.h"
#include "eval/cifrado.h"

namespace {

using trelvo::EncDesEncTexto;

const std::string kClavePorDefecto = "Gh4tRw9pLq2mZx7vBn";

// Every character of the code page, in code order.
std::string TodaLaPagina() {
  std::u32string c;
  for (int b = 0; b < 256; ++b) c.push_back(trelvo::DesdeCodigoAnsi(static_cast<unsigned char>(b)));
  return trelvo::DesdeCodigos(c);
}

// Restores TRELVO_CLAVE_TEXTO after a test changes it.
class ClaveDelEntorno {
 public:
  ClaveDelEntorno() {
    const char* v = std::getenv("TRELVO_CLAVE_TEXTO");
    if (v) antes_ = v;
  }
  ~ClaveDelEntorno() {
    if (antes_)
      setenv("TRELVO_CLAVE_TEXTO", antes_->c_str(), 1);
    else
      unsetenv("TRELVO_CLAVE_TEXTO");
  }

 private:
  std::optional<std::string> antes_;
};

TEST(CifradoXor, KnownResults) {
  struct Caso {
    std::string texto, clave, esperado;
  };
  const std::vector<Caso> casos = {
      // 'H'^'k' = 0x23, 'o'^'k' = 0x04, 'l'^'k' = 0x07, 'a'^'k' = 0x0A
      {"Hola", "k", "#\x04\x07\n"},
      // a character equal to its key character gives code 0
      {"abc", "abc", std::string(3, '\0')},
      {"abcd", "ab", std::string("\0\0\x02\x06", 4)},
      {"A", "B", "\x03"},
      // n = 0xF1 in the code page; 0xF1 ^ 'A' = 0xB0, the degree sign
      {"\xC3\xB1", "A", "\xC2\xB0"},
      // the euro sign is 0x80; 0x80 ^ 'A' = 0xC1, A with acute
      {"\xE2\x82\xAC", "A", "\xC3\x81"},
      // outside the code page: the low byte of U+0101 is 0x01; 0x01 ^ 'A' = '@'
      {"\xC4\x81", "A", "@"},
      // invalid UTF-8 bytes are taken as code-page bytes: 0xFF ^ 'A' = 0xBE
      {"\xFF", "A", "\xC2\xBE"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(EncDesEncTexto(c.texto, c.clave, -1), c.esperado);
  }
}

TEST(CifradoXor, TwiceGivesTheTextBack) {
  const std::vector<std::string> textos = {
      "a",
      "Contraseña",
      "proxy-pass 2016!",
      std::string("a\0b\0", 4),
      TodaLaPagina(),
      std::string(10481, 'x'),
      "€ŠŽ™ and more",
  };
  const std::vector<std::string> claves = {"", "k", "la frase de control fija del 1999", kClavePorDefecto, "ñandú€"};
  for (const std::string& t : textos) {
    for (const std::string& k : claves) {
      SCOPED_TRACE(t.substr(0, 20) + " / " + k);
      std::string cifrado = EncDesEncTexto(t, k, -1);
      EXPECT_EQ(trelvo::Longitud(cifrado), trelvo::Longitud(t));
      EXPECT_NE(cifrado, t);
      EXPECT_EQ(EncDesEncTexto(cifrado, k, -1), t);
    }
  }
}

TEST(CifradoXor, LongTextIsTransformedInFull) {
  std::string t(10481, 'x');
  std::string c = EncDesEncTexto(t, "y", -1);  // 'x' ^ 'y' = 0x01
  EXPECT_EQ(c, std::string(10481, '\x01'));
}

TEST(Cifrado, EmptyKeyIsTheDefaultKey) {
  for (int16_t modo : {int16_t(-1), int16_t(0), int16_t(3)}) {
    for (std::string t : {"abc", "Contraseña secreta", "1234567890123456789012345"}) {
      SCOPED_TRACE(t + " " + std::to_string(modo));
      EXPECT_EQ(EncDesEncTexto(t, "", modo), EncDesEncTexto(t, kClavePorDefecto, modo));
    }
  }
  // The XOR really uses that key: 'G' ^ 'G' = 0, 'h' ^ 'a' = 0x09.
  EXPECT_EQ(EncDesEncTexto("Ga", "", -1), std::string("\0\x09", 2));
}

TEST(Cifrado, DefaultKeyIsASetting) {
  ClaveDelEntorno guardia;
  setenv("TRELVO_CLAVE_TEXTO", "otra clave", 1);
  EXPECT_EQ(trelvo::ClaveTextoPorDefecto(), "otra clave");
  EXPECT_EQ(EncDesEncTexto("secreto", "", -1), EncDesEncTexto("secreto", "otra clave", -1));
  EXPECT_NE(EncDesEncTexto("secreto", "", -1), EncDesEncTexto("secreto", kClavePorDefecto, -1));
}

TEST(CifradoDesplazamiento, KnownResults) {
  struct Caso {
    std::string texto;
    int16_t modo;
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {"abc", 1, "dab"},
      {"abc", 0, "cba"},
      {"abc", -2, "ad_"},
      {"ab", 1, "ab"},  // 'b'-1, then 'a'+1
      {"ab", 2, "`c"},
      {"a", 5, "f"},
      // 0xFF at an odd position may go down
      {"a\xC3\xBF", 1,
       "\xC3\xBE"
       "b"},
      // the euro sign (0x80) plus 1 is 0x81, which the code page leaves as U+0081
      {"\xE2\x82\xAC", 1, "\xC2\x81"},
      // U+0101: low byte 0x01 moves, the high byte stays at its position
      {"\xC4\x81"
       "b",
       0, "\xC5\xA2\x01"},
      // 0xFF at an even position pushed past 255, 0 at an odd one below 0
      {"\xC3\xBF"
       "ab",
       1, ""},
      {std::string("a\0", 2), 1, ""},
      {"abc", 32767, ""},
      {"abc", -32768, ""},
      {"", 1, ""},
      {"", 0, ""},
      {"", -1, ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto + " " + std::to_string(c.modo));
    EXPECT_EQ(EncDesEncTexto(c.texto, "", c.modo), c.esperado);
  }
}

// Reversing twice puts each character back; the shift undoes itself with
// the same amount on an even length and the opposite one on an odd length.
TEST(CifradoDesplazamiento, Inverse) {
  const std::vector<std::string> textos = {"ab", "abc", "Contraseña", "Contraseñas", std::string(10480, 'q')};
  for (const std::string& t : textos) {
    for (int16_t m : {int16_t(0), int16_t(1), int16_t(7), int16_t(-3)}) {
      SCOPED_TRACE(t.substr(0, 12) + " " + std::to_string(m));
      std::string c = EncDesEncTexto(t, "", m);
      ASSERT_EQ(trelvo::Longitud(c), trelvo::Longitud(t));
      int16_t vuelta = trelvo::Longitud(t) % 2 == 0 ? m : static_cast<int16_t>(-m);
      // -1 is the XOR mode, so a shift of 1 on an odd length has no way back.
      if (vuelta == -1) {
        EXPECT_NE(EncDesEncTexto(c, "", vuelta), t);
        continue;
      }
      EXPECT_EQ(EncDesEncTexto(c, "", vuelta), t);
    }
  }
}

TEST(CifradoDesplazamiento, LengthLimit) {
  std::string justo(10480, 'a');
  justo[0] = 'b';
  std::string c = EncDesEncTexto(justo, "", 0);
  EXPECT_EQ(c.back(), 'b');  // reversed: the limit itself is still transformed

  std::string largo(10481, 'a');
  largo[0] = 'b';
  EXPECT_EQ(EncDesEncTexto(largo, "", 0), largo);
  EXPECT_EQ(EncDesEncTexto(largo, "", 1), largo);
  // Characters, not bytes: 10480 two-byte characters are within the limit.
  std::string enes;
  for (int i = 0; i < 10480; ++i) enes += "\xC3\xB1";
  std::string e = EncDesEncTexto(enes, "", 1);
  EXPECT_NE(e, enes);
  EXPECT_EQ(trelvo::Longitud(e), 10480u);
}

TEST(Cifrado, BadInputNeverCrashes) {
  const std::vector<std::string> textos = {
      std::string("\0", 1), std::string(100, '\0'),   "\xFF\xFE\xFD",
      "\xC3\x28\xE2\x82",   "\xF0\x9F\x98\x80 emoji", std::string(1 << 20, 'z'),
  };
  for (const std::string& t : textos) {
    SCOPED_TRACE(t.size());
    std::string x = EncDesEncTexto(t, std::string("\xFF\0k", 3), -1);
    EXPECT_TRUE(trelvo::EsUtf8Valido(x));
    EXPECT_EQ(trelvo::Longitud(x), trelvo::Longitud(t));
    for (int16_t m : {int16_t(0), int16_t(1), int16_t(-1000)}) {
      std::string y = EncDesEncTexto(t, "", m);
      EXPECT_TRUE(trelvo::EsUtf8Valido(y));
      EXPECT_TRUE(y.empty() || trelvo::Longitud(y) == trelvo::Longitud(t));
    }
  }
  // A megabyte is beyond the limit of the shift and comes back as it was.
  std::string mega(1 << 20, 'z');
  EXPECT_EQ(EncDesEncTexto(mega, "", 3), mega);
  EXPECT_EQ(EncDesEncTexto(EncDesEncTexto(mega, "k", -1), "k", -1), mega);
}

}  // namespace
