# The text of two million integers appended to one string (twin of append_form.zem).
def main():
    parts = []
    for i in range(1, 2000001):
        parts.append(str(i))
    s = "".join(parts)
    print(len(s))


main()
