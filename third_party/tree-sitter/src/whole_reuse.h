// Included by the build's copy of the core's parser.c (see CMakeLists.txt).
//
// A node of the old tree shifted whole may be broken down on the stack again: its children
// pushed in turn, each in the state the one before it led to, then those of its last child,
// and so on. Balancing a long list rotates its chunks into shapes the parser never built, so a
// chunk is taken whole only where the state has a next state for it and for each of those
// children; elsewhere the parser descends into it, as it does where the parse state differs.
static bool ostrel_pushes_validly(const TSLanguage *language, TSStateId state, Subtree tree) {
  if (state == ERROR_STATE) return true;
  if (ts_language_next_state(language, state, ts_subtree_symbol(tree)) == 0) return false;
  while (ts_subtree_child_count(tree) > 0) {
    const uint32_t count = ts_subtree_child_count(tree);
    const Subtree *children = ts_subtree_children(tree);
    TSStateId before_last = state;
    for (uint32_t i = 0; i < count; i++) {
      if (i + 1 == count) before_last = state;
      Subtree child = children[i];
      if (ts_subtree_is_error(child)) {
        state = ERROR_STATE;
      } else if (!ts_subtree_extra(child)) {
        state = ts_language_next_state(language, state, ts_subtree_symbol(child));
        if (state == 0) return false;
      }
    }
    tree = children[count - 1];
    state = before_last;
    if (state == ERROR_STATE) return true;
  }
  return true;
}


// Breaking down the node on top of the stack when extras (comments) were shifted after it: the
// extras belong wherever the parse of its last tokens puts them, so they are not pushed back on
// top. They are taken off with the node, and the old tree read again from their start.
static bool ostrel_drop_trailing_extras(TSParser *self, StackSlice *slice) {
  if (slice->subtrees.size <= 1 || ts_stack_version_count(self->stack) != 1) return false;
  for (uint32_t j = 1; j < slice->subtrees.size; j++) {
    ts_subtree_release(&self->tree_pool, *array_get(&slice->subtrees, j));
  }
  slice->subtrees.size = 1;
  reusable_node_reset(&self->reusable_node, self->old_tree);
  self->ostrel_rewound = true;
  LOG("drop_trailing_extras");
  return true;
}
