/*
 * Reads, writes or deletes the toolbar value under the local-machine root through a
 * TRegistryStore.
 */
#include "app/BrowserBar.h"

bool BarRegistered(TRegistryStore& store) {
  const TRegistryValue value =
      store.ReadValue(TRegistryRoot::LocalMachine, kToolbarKey, kToolbarValueName);
  return value.Kind == TRegistryValueKind::String && !value.Data.empty();
}

bool SetBarRegistered(TRegistryStore& store, bool on) {
  if (on)
    return store.WriteValue(TRegistryRoot::LocalMachine, kToolbarKey, kToolbarValueName,
                            {TRegistryValueKind::String, kToolbarValueText});
  // A value that is already absent counts as success, and the store is not asked to delete it.
  if (store.ReadValue(TRegistryRoot::LocalMachine, kToolbarKey, kToolbarValueName).Kind ==
      TRegistryValueKind::Missing)
    return true;
  return store.DeleteValue(TRegistryRoot::LocalMachine, kToolbarKey, kToolbarValueName);
}
