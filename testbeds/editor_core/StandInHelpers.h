#pragma once
// The stand-in core's use of the helper library: it reaches the helper root through the
// program's exported accessor, creates every helper object through the root's vtable, makes
// one call on each and logs each result ("Helper <method> 0x<hr> <answer>").
void ExerciseHelperRoot();
