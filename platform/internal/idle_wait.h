// What the host FOSSIL driver needs of the host keyboard while it waits for work: the
// keyboard's descriptor and whether it already holds keys. Internal to the platform layer.
#pragma once

namespace platform::internal {

// The descriptor on which HostKeyboard receives keys; -1 when HostKeyboard is not in use or its
// input has ended.
int KeyboardWaitDescriptor();
// True when HostKeyboard holds keys (or the start of one) that it has already read.
bool KeyboardHoldsKeys();

}  // namespace platform::internal
