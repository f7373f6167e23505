#include "apply/resources/resources.h"

AnswerString Answers[kFieldCount];
