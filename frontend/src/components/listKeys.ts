// Keys of a filter field that drives a list of choices below it: the arrows move the highlighted choice,
// Enter takes it. Answers true when the key was one of them (the caller's event is then handled).
export function listKey(
  key: string,
  count: number,
  setActive: (update: (index: number) => number) => void,
  choose: () => void,
): boolean {
  if (key === "ArrowDown") setActive((i) => Math.min(count - 1, i + 1));
  else if (key === "ArrowUp") setActive((i) => Math.max(0, i - 1));
  else if (key === "Enter") choose();
  else return false;
  return true;
}
