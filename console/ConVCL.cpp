// The component commands of the console library (TVCLCon). The executer is
// registered with the others; its commands join its table here.
#include "console/ConBase.h"

namespace {

// No component commands yet: the class answers no command name.
const TConMethodEntry* const kVCLMethods = nullptr;

}  // namespace

const TConClassInfo kTVCLConClass = {"TVCLCon", &kTConExecuterClass, kVCLMethods, 0, &TVCLCon::Create};
