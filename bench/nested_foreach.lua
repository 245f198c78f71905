local rows = {}
for i = 1, 1000 do
  local row = {}
  for j = 1, 1000 do row[j] = i + j end
  rows[i] = row
end
local total = 0.0
for _ = 1, 3 do
  for _, row in ipairs(rows) do
    for _, x in ipairs(row) do total = total + x end
  end
end
print(total)
