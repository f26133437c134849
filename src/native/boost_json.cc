// The compiled part of the JSON library, built into this program (header-only use).
#include <boost/json/src.hpp>
