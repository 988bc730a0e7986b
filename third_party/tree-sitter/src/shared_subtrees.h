// Included by the build's copy of the core's get_changed_ranges.c (see CMakeLists.txt).
//
// A subtree the new tree took whole from the old one is the same node in both. Where both
// walks stand on the same node at the same place, with the same hidden node of the list above
// it, the rest of that hidden node matches node for node: the walk can move past it at once
// instead of comparing each of its visible nodes (every top-level item of a long file).

// The entry at `index` is neither visible nor given a name by its parent.
static bool ostrel_entry_hidden(const Iterator *self, uint32_t index) {
  const TreeCursorEntry *entry = array_get(&self->cursor.stack, index);
  if (ts_subtree_visible(*entry->subtree) || index == 0) return false;
  const Subtree *parent = array_get(&self->cursor.stack, index - 1)->subtree;
  return ts_language_alias_at(self->language, parent->ptr->production_id, entry->structural_child_index) == 0;
}

// How many entries, counted from the top of both stacks, lie within the outermost hidden node
// the two stacks share (its own entry included); 0 when there is none. Below that node both
// stacks hold the same slots of the same child lists, so both walks stand at the same place in it.
static uint32_t ostrel_shared_depth(const Iterator *old_iter, const Iterator *new_iter) {
  if (old_iter->in_padding != new_iter->in_padding) return 0;
  uint32_t old_size = old_iter->cursor.stack.size;
  uint32_t new_size = new_iter->cursor.stack.size;
  uint32_t result = 0;
  for (uint32_t k = 0; k < old_size && k < new_size; k++) {
    const TreeCursorEntry *a = array_get(&old_iter->cursor.stack, old_size - 1 - k);
    const TreeCursorEntry *b = array_get(&new_iter->cursor.stack, new_size - 1 - k);
    if (a->position.bytes != b->position.bytes) break;
    if (
      !a->subtree->data.is_inline && a->subtree->ptr == b->subtree->ptr &&
      ostrel_entry_hidden(old_iter, old_size - 1 - k) && ostrel_entry_hidden(new_iter, new_size - 1 - k)
    ) result = k + 1;
    // Another slot: the parents are other nodes.
    if (a->subtree != b->subtree) break;
  }
  return result;
}

// Leaves the walk on the shared hidden node, as if it had come to its start: the nodes above
// it on the stack are left, and the visible depth counted without them.
static void ostrel_rise_to(Iterator *self, uint32_t depth) {
  for (uint32_t k = 1; k < depth; k++) {
    bool counted = iterator_tree_is_visible(self) && !(k == 1 && self->in_padding);
    if (counted) self->visible_depth--;
    self->cursor.stack.size--;
  }
  self->in_padding = false;
}
